#pragma once
#include <QString>

// Who may write a gateway's home: the gateway runs as the home's owner (the package's user roomgate),
// and a root shell that stores settings there must leave files that owner can still write.

// Why the gateway could not write its data folder (the folder, or a file in it it appends to or
// replaces), naming the owner to run as; empty when it can. Creates the folder when missing.
QString DataFolderWriteProblem(const QString& dataDir);

// Run as root on a home owned by another user: become that user (group and supplementary groups too)
// for the rest of this process, so every file written belongs to the owner. Does nothing otherwise.
// Returns false with error set when the switch failed.
bool BecomeOwnerOfHome(const QString& home, QString& error);
