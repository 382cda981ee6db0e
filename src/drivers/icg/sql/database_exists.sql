SELECT name FROM sys.databases WHERE name = ?
