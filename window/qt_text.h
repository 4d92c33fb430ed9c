// Byte strings from the network and the comm layer shown in Qt widgets.
#pragma once

#include <QString>
#include <string>

inline QString FromBytes(const std::string &bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToBytes(const QString &text) { return text.toStdString(); }
