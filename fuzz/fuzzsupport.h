#pragma once
// Shared by the fuzz targets: a Qt application for the targets that need one, and a reader that splits
// the fuzzer's bytes into choices and pieces.
#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

inline QCoreApplication& FuzzApplication()
{
    static int argc = 1;
    static char name[] = "roomgate-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Takes choices from the front of the input; what is left is the payload.
class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), qsizetype(size))
    {}
    int choice(int count)
    {
        if (m_at >= m_bytes.size())
            return 0;
        return static_cast<unsigned char>(m_bytes[m_at++]) % count;
    }
    QByteArray rest() const { return m_bytes.mid(m_at); }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};
