/*
 * Holds the expected text of a saved table as one constant: a version line, a field definition
 * block, an empty index block, a row of column names and a single data row.
 */
#pragma once
// The main table after saving Protel with the window's defaults on a new installation, byte for byte.
#include <QByteArray>

// Adjacent literals join into one string, so a row ends only at \r\n; the column names span three
// literals but form one line. Quotes inside a quoted definition are doubled. Definitions, names
// and values share one order, so a new field has to go into the same place in all three. Each name
// and value, the last included, is followed by a comma, and unset values are left bare, without
// quotes. In the data row, the seven commas after "2" close that value and then six empty Clarity
// fields, which puts the next "1" in Product_Categ_Group.
inline const QByteArray kProtelExample =
    "\"@@FILE VERSION@@\",\"251\"\r\n"
    "\"@@TABLEDEF START@@\"\r\n"
    "\"InterfaceID=Integer,0,\"\"InterfaceID\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Address=String,50,\"\"Address\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Protel_Port=String,20,\"\"Protel_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"Protel_Outlet=Integer,0,\"\"Protel_Outlet\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Protel_User=Integer,0,\"\"Protel_User\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Protel_TaxClassification=Integer,0,\"\"Protel_TaxClassification\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Clarity_SSL=Boolean,0,\"\"Clarity_SSL\"\",\"\"\"\",5,Data,\"\"\"\"\"\r\n"
    "\"Clarity_User=String,50,\"\"Clarity_User\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_Password=String,50,\"\"Clarity_Password\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_wlapp=String,50,\"\"Clarity_wlapp\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_SERVICE=String,50,\"\"Clarity_SERVICE\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_MGWLPN=String,50,\"\"Clarity_MGWLPN\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Product_Categ_Group=Integer,0,\"\"Product_Categ_Group\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"IQ_Port=String,20,\"\"IQ_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"IQ_WorkStationNum=String,4,\"\"IQ_WorkStationNum\"\",\"\"\"\",4,Data,\"\"\"\"\"\r\n"
    "\"IQ_WorkStation=String,14,\"\"IQ_WorkStation\"\",\"\"\"\",14,Data,\"\"\"\"\"\r\n"
    "\"Micros_Port=String,20,\"\"Micros_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"Micros_WorkStationNum=String,4,\"\"Micros_WorkStationNum\"\",\"\"\"\",4,Data,\"\"\"\"\"\r\n"
    "\"Micros_WorkStation=String,14,\"\"Micros_WorkStation\"\",\"\"\"\",14,Data,\"\"\"\"\"\r\n"
    "\"@@INDEXDEF START@@\"\r\n"
    "\"@@INDEXDEF END@@\"\r\n"
    "\"@@TABLEDEF END@@\"\r\n"
    "\"InterfaceID\",\"Address\",\"Protel_Port\",\"Protel_Outlet\",\"Protel_User\",\"Protel_TaxClassification\","
    "\"Clarity_SSL\",\"Clarity_User\",\"Clarity_Password\",\"Clarity_wlapp\",\"Clarity_SERVICE\",\"Clarity_MGWLPN\","
    "\"Product_Categ_Group\",\"IQ_Port\",\"IQ_WorkStationNum\",\"IQ_WorkStation\",\"Micros_Port\","
    "\"Micros_WorkStationNum\",\"Micros_WorkStation\",\r\n"
    "\"1\",\"127.0.0.1\",\"5006\",\"1\",\"1\",\"2\",,,,,,,\"1\",,,,,,,\r\n";
