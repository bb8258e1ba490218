// The contents of a part that the firmware writes for the tool (the EC's and
// the ME's flash): kept in memory, backed by a file of the machine directory
// that each write changes in place, as a real part changes block by block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SimPartFile {
 public:
  // Takes the contents of sFileName in the machine directory; erased (all
  // FFh) when it is missing or of another size than dwSize.
  bool Open(const std::string& sFileName, uint32_t dwSize, std::string* psError);
  void Close();
  uint32_t Size() const { return static_cast<uint32_t>(m_abyContents.size()); }
  const std::vector<uint8_t>& Contents() const { return m_abyContents; }
  // False when the range passes the part's end or the file refuses it.
  bool Write(uint32_t dwOffset, const uint8_t* pbyData, uint32_t dwLength);

 private:
  bool EnsureFile();

  std::string m_sPath;
  int m_iFd = -1;
  std::vector<uint8_t> m_abyContents;
};
