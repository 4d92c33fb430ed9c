// One complete SNMPv1 task per call, each on a client of its own (except
// GetNextStep, which works on the caller's): read or set one variable, take
// GetNext steps, walk a table, read a table cell, send or receive one trap.
// Agents are asked at UDP port 161; traps go to and are received on 162.
// Each exchange waits up to the client's 5000 ms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comm/snmp_send.h"

// GetRequest for OID. True when a reply arrived and decoded; Value is then
// the value of the reply's binding for exactly that OID (empty when it has
// none), otherwise empty.
bool SnmpGetValue(const std::string &OID, const std::string &Community, const std::string &SNMPHost,
                  std::string &Value);

// SetRequest of OID to Value of type ValueType (an ASN.1 tag). True when a
// reply arrived and decoded, whatever its error status.
bool SnmpSetValue(const std::string &OID, const std::string &Community, const std::string &SNMPHost,
                  const std::string &Value, int32_t ValueType);

// One GetNextRequest for OID on SNMPSend, whose TargetHost and TargetPort
// are set. On a reply with bindings OID and Value become the first binding's
// name and value; otherwise OID stays and Value is empty. Consecutive steps
// on one client send request-ids that grow by 2.
bool GetNextStep(TSNMPSend &SNMPSend, std::string &OID, const std::string &Community, std::string &Value);

// GetNextStep on a new client for SNMPHost.
bool SnmpGetNextValue(std::string &OID, const std::string &Community, const std::string &SNMPHost,
                      std::string &Value);

// Walks the table under BaseOID with GetNext steps into Value, one line per
// row in the order the walk first meets the rows, each line the row's cells
// in walk order as "\"v1\",\"v2\"" (quotes doubled; a value with a control
// byte as lower-case hex). The walk ends at the first OID outside the table,
// at a failed step, and, so that it always ends, at a reply with a non-zero
// error status, without bindings or with an OID that does not come after
// the one asked for. The result is the last step's.
bool SnmpWalkTable(const std::string &BaseOID, const std::string &Community, const std::string &SNMPHost,
                   std::vector<std::string> &Value);

// SnmpGetValue of BaseOID.ColID.RowID.
bool SnmpGetTableCell(const std::string &BaseOID, const std::string &RowID, const std::string &ColID,
                      const std::string &Community, const std::string &SNMPHost, std::string &Value);

// Sends one SNMPv1 trap with one binding to port 162 of SNMPHost. 1 when the
// datagram was handed to the socket, else 0; nothing is awaited.
int32_t SnmpSendV1Trap(const std::string &SNMPHost, const std::string &Agent, const std::string &Enterprise,
                       const std::string &Community, int32_t Generic, int32_t Specific, uint32_t TimeStamp,
                       const std::string &MIBName, const std::string &MIBValue, int32_t MIBType);

// Receives one trap of any version on port 162 within 5000 ms. 1 with the
// out values and both lists filled (the lists cleared first), else 0 with
// nothing touched.
int32_t SnmpReceiveTrap(std::string &SNMPHost, std::string &Agent, std::string &Enterprise,
                        std::string &Community, int32_t &Generic, int32_t &Specific, uint32_t &TimeStamp,
                        std::vector<std::string> &MIBName, std::vector<std::string> &MIBValue);

// What a walk needs from one value, apart from the network: the cell as
// written into a row line, quotes included.
std::string WalkCellText(const std::string &Value);

// Whether OID After comes after Before in the order of their arcs, read as
// unsigned numbers (a missing arc comes first).
bool OidAfter(const std::string &After, const std::string &Before);
