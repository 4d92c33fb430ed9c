# Writes the program's version record as a C++ source: a VS_VERSION_INFO
# record (UTF-16LE texts, every node 4-byte aligned) in the section
# kelvara_version, from the values in version_record.cmake.
#
#   cmake -DOUT=<file.cpp> -P generate_version_record.cmake
#
# Layout written here, and expected by the reader: a node is wLength,
# wValueLength, wType (16 bits each), its key as UTF-16 with a NUL, padding to
# 4 bytes, its value, then its children, each starting on a 4-byte boundary.
# wLength ends exactly where the node's last value or child ends, without
# trailing padding. String values count in 16-bit words with their NUL.

include(${CMAKE_CURRENT_LIST_DIR}/version_record.cmake)

if(NOT OUT)
  message(FATAL_ERROR "generate_version_record: OUT is not set")
endif()

# Bytes are kept as hex text, two digits a byte, so lengths are half the size.
function(hex_u16 out value)
  math(EXPR v "${value}")
  if(v LESS 0 OR v GREATER 65535)
    message(FATAL_ERROR "generate_version_record: ${value} does not fit 16 bits")
  endif()
  # 0x10000 + v always has five hex digits after "0x"; the last four are v.
  math(EXPR h "65536 + ${v}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${h}" 3 2 hi)
  string(SUBSTRING "${h}" 5 2 lo)
  set(${out} "${lo}${hi}" PARENT_SCOPE)
endfunction()

function(hex_u32 out value)
  math(EXPR lo "(${value}) & 0xFFFF")
  math(EXPR hi "((${value}) >> 16) & 0xFFFF")
  hex_u16(l ${lo})
  hex_u16(h ${hi})
  set(${out} "${l}${h}" PARENT_SCOPE)
endfunction()

# UTF-16LE with a closing NUL. Only ASCII is accepted, so each character is
# its byte followed by 00.
function(hex_text out text)
  if(text MATCHES "[^\t -~]" OR text MATCHES ";")
    message(FATAL_ERROR "generate_version_record: not plain ASCII: \"${text}\"")
  endif()
  string(HEX "${text}" bytes)
  string(REGEX REPLACE "(..)" "\\100" wide "${bytes}")
  set(${out} "${wide}0000" PARENT_SCOPE)
endfunction()

function(pad4 var)
  set(h "${${var}}")
  string(LENGTH "${h}" n)
  math(EXPR rest "(${n} / 2) % 4")
  while(NOT rest EQUAL 0)
    string(APPEND h "00")
    math(EXPR rest "(${rest} + 1) % 4")
  endwhile()
  set(${var} "${h}" PARENT_SCOPE)
endfunction()

# node(out key type value_length value_hex child...): one node, starting on a
# 4-byte boundary.
function(node out key type value_length value)
  hex_text(body "${key}")
  # The header's 6 bytes come first; pad the key as if they were there.
  set(body "000000000000${body}")
  pad4(body)
  string(APPEND body "${value}")
  foreach(child IN LISTS ARGN)
    pad4(body)
    string(APPEND body "${child}")
  endforeach()
  string(SUBSTRING "${body}" 12 -1 body)
  string(LENGTH "${body}" n)
  math(EXPR length "${n} / 2 + 6")
  hex_u16(l ${length})
  hex_u16(vl ${value_length})
  hex_u16(t ${type})
  set(${out} "${l}${vl}${t}${body}" PARENT_SCOPE)
endfunction()

function(version_parts out text)
  if(NOT text MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "generate_version_record: \"${text}\" is not four numbers")
  endif()
  foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
    if(part GREATER 65535)
      message(FATAL_ERROR "generate_version_record: \"${text}\" has a part over 65535")
    endif()
  endforeach()
  hex_u32(ms "(${CMAKE_MATCH_1} << 16) | ${CMAKE_MATCH_2}")
  hex_u32(ls "(${CMAKE_MATCH_3} << 16) | ${CMAKE_MATCH_4}")
  set(${out} "${ms}${ls}" PARENT_SCOPE)
endfunction()

# VS_FIXEDFILEINFO: 13 double words, 52 bytes.
hex_u32(fixed 0xFEEF04BD)  # signature
hex_u32(v 0x00010000)  # structure version 1.0
string(APPEND fixed "${v}")
version_parts(v "${RECORD_FILE_VERSION}")
string(APPEND fixed "${v}")
version_parts(v "${RECORD_PRODUCT_VERSION}")
string(APPEND fixed "${v}")
foreach(field RECORD_FILE_FLAGS_MASK RECORD_FILE_FLAGS RECORD_FILE_OS RECORD_FILE_TYPE RECORD_FILE_SUBTYPE)
  hex_u32(v "${${field}}")
  string(APPEND fixed "${v}")
endforeach()
string(APPEND fixed "0000000000000000")  # date, two double words

set(strings "")
foreach(key IN LISTS RECORD_STRING_KEYS)
  set(text "${RECORD_${key}}")
  hex_text(value "${text}")
  string(LENGTH "${text}" words)
  math(EXPR words "${words} + 1")
  node(s "${key}" 1 ${words} "${value}")
  list(APPEND strings "${s}")
endforeach()

math(EXPR table_name "(${RECORD_LANGUAGE} << 16) | ${RECORD_CODE_PAGE}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" table_name "${table_name}")
string(TOUPPER "${table_name}" table_name)
string(LENGTH "${table_name}" n)
while(n LESS 8)
  set(table_name "0${table_name}")
  math(EXPR n "${n} + 1")
endwhile()
node(table "${table_name}" 1 0 "" ${strings})
node(string_file_info "StringFileInfo" 1 0 "" "${table}")

hex_u16(language ${RECORD_LANGUAGE})
hex_u16(code_page ${RECORD_CODE_PAGE})
node(translation "Translation" 0 4 "${language}${code_page}")
node(var_file_info "VarFileInfo" 1 0 "" "${translation}")

node(record "VS_VERSION_INFO" 0 52 "${fixed}" "${string_file_info}" "${var_file_info}")

string(LENGTH "${record}" n)
math(EXPR size "${n} / 2")
# Sixteen bytes a line.
set(bytes "")
set(at 0)
while(at LESS n)
  string(SUBSTRING "${record}" ${at} 32 line)
  string(REGEX REPLACE "(..)" "0x\\1, " line "${line}")
  string(STRIP "${line}" line)
  string(APPEND bytes "  ${line}\n")
  math(EXPR at "${at} + 32")
endwhile()
file(WRITE "${OUT}.new" "// Generated by window/generate_version_record.cmake from window/version_record.cmake.
// The program's VS_VERSION_INFO record, ${size} bytes. The reader finds it
// through the linker's __start_/__stop_ symbols of its section.
#include <cstdint>

#if defined(__has_attribute)
#if __has_attribute(retain)
#define KELVARA_RETAIN __attribute__((retain))
#endif
#endif
#ifndef KELVARA_RETAIN
#define KELVARA_RETAIN
#endif

extern const uint8_t kelvara_version_record[${size}];
alignas(4) __attribute__((section(\"kelvara_version\"), used)) KELVARA_RETAIN
const uint8_t kelvara_version_record[${size}] = {
${bytes}};
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
