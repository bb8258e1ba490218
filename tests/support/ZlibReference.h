// zlib's crc32, through Python's zlib module, as the independent reference
// for the CRC-32 code: the complemented value of bytes [from, to) of a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// False when python3 or its zlib module is not there.
inline bool ZlibCrc32OfFile(const std::string& sPath, long lFrom, long lTo, uint32_t* pdwCrc) {
  const std::string sCommand = "python3 -c \"import sys,zlib;d=open(sys.argv[1],'rb').read()[int(sys.argv[2]):"
                               "int(sys.argv[3])];print(zlib.crc32(d))\" '" +
                               sPath + "' " + std::to_string(lFrom) + " " + std::to_string(lTo) + " 2>/dev/null";
  FILE* pPipe = popen(sCommand.c_str(), "r");
  if (pPipe == nullptr) return false;
  char acLine[32] = {};
  const bool bRead = std::fgets(acLine, sizeof(acLine), pPipe) != nullptr;
  const bool bEnded = pclose(pPipe) == 0;
  if (!bRead || !bEnded) return false;
  *pdwCrc = static_cast<uint32_t>(std::stoul(acLine));
  return true;
}
