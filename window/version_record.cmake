# The program's version record: the one place its values are kept. Read by the
# top-level CMakeLists.txt (the project's version) and by
# generate_version_record.cmake, which turns it into the record at build time.
# Every text is ASCII.

set(RECORD_FILE_VERSION "0.9.14.66")
set(RECORD_PRODUCT_VERSION "0.0.0.0")
# Fixed fields: every flag bit defined, marked pre-release; 32-bit Windows
# NT (the record format's own value); an application, no subtype, no date.
set(RECORD_FILE_FLAGS_MASK 0x3F)
set(RECORD_FILE_FLAGS 0x2)
set(RECORD_FILE_OS 0x40004)
set(RECORD_FILE_TYPE 0x1)
set(RECORD_FILE_SUBTYPE 0x0)
# One string table and its translation pair: U.S. English, code page 1252.
set(RECORD_LANGUAGE 0x0409)
set(RECORD_CODE_PAGE 0x04E4)

# The string table's keys, in the order they are written.
set(RECORD_STRING_KEYS
  CompanyName FileDescription InternalName LegalCopyright LegalTrademarks
  ProductName Comments FileVersion OriginalFilename ProductVersion)
set(RECORD_CompanyName "Kelvara")
set(RECORD_FileDescription "MIVOLT - Finds Kelvara I/O modules on the network and helps debug them")
set(RECORD_InternalName "qarnu / mivolt")
set(RECORD_LegalCopyright "Copyright (C) 2026 Kelvara")
set(RECORD_LegalTrademarks "MIVOLT is a trademark of Kelvara")
set(RECORD_ProductName "mivolt")
set(RECORD_Comments "")
set(RECORD_FileVersion "${RECORD_FILE_VERSION}")
set(RECORD_OriginalFilename "")
set(RECORD_ProductVersion "")
