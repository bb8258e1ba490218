#include "front/Usage.h"

#include "base/ArgValue.h"
#include "base/Console.h"
#include "base/IniValue.h"
#include "base/LogFile.h"
#include "base/Message.h"
#include "base/PlatformFacts.h"
#include "generic/stdlib/dos/ZyrRuntime.h"

namespace {

constexpr char USAGE_CLOSING_TEXT[] = "End of help.";

// The line break comes before the text, so the cursor stays at the end of the entry. Whatever is
// printed next has to start with its own line break, as the page prompt and the closing text do.
// The eight spaces set the left margin that the table's continuation lines count on.
void PrintUsageEntry(const USAGE_ENTRY& sEntry) {
  if (!IsSilentMode()) ZYRPrintf("\n        %s", sEntry.pcText);
}

// The prompt takes a line of its own that the caller's line count does not include, so
// USAGE_PAGE_LINES has to leave room for it on the screen.
void WaitForNextPage() {
  if (!IsSilentMode()) ZYRPrintf("\n Press a key to continue");
  FlushStdStreams();
  ZYRGetch();  // at the end of input the next page follows at once
}

}  // namespace

// The number after each text is the height DisplayUsage counts for it, so it has to be kept in
// step when a text gains or loses a line break: the -AB text has one break and counts 2, the -EDT
// text has eleven and counts 12. Continuation lines carry their full indent themselves, because
// the margin is only put before an entry's first line. The null text ends the walk and must stay
// last.
const USAGE_ENTRY g_asUsageTable[] = {
    {"-?, H             This flash utility help", 1},
    {"-AB               Check battery life percent\n                          (only use when AC not plugged-in and "
     "with -AC)",
     2},
    {"-AC               Do not check AC power plug-in", 1},
    {"-ACB              Check AC plug-in & battery percentage", 1},
    {"-ALL              Flash all", 1},
    {"-B                Flash PEI volume", 1},
    {"-BEEP             On flashing beep", 1},
    {"-BEEP:Frequency   On flashing beep with the frequency", 1},
    {"-BIOS             Flash BIOS region", 1},
    {"-C                Clear CMOS", 1},
    {"-CM               Clear CMOS After flash complete", 1},
    {"-CM:Filename      Flash Calpella Ignition ME with OEM rule", 1},
    {"-CMS:Filename     Flash Calpella Ignition ME without check version", 1},
    {"-CR               Read CMOS", 1},
    {"-CS:X             Chip Select: Select ROM to flash", 1},
    {"-CW               Write CMOS", 1},
    {"-DAM              Disable show the message of do not remove AC", 1},
    {"-DC               Disable comparsion in normal flash process", 1},
    {"-Desc             Flash DESC region", 1},
    {"-DI               Disable ID display", 1},
    {"-E                Flash EC", 1},
    {"-E:Offset(Hex), Size(Hex), Address(Hex)\n                          Update fix size from file offset to physical "
     "address",
     2},
    {"-EC               Flash EC (by applicaion)", 1},
    {"-ECB              Flash EC (by applicaion) with BIOS (by OVRIX)", 1},
    {"-ECP              Flash EC with percentage(by applicaion)", 1},
    {"-EC:String        Flash EC (by applicaion) and BIOS (by OVRIX)", 1},
    {"-ECBP             Flash EC (by applicaion) with BIOS (by OVRIX)\n                          with percentage", 1},
    {"-ECC              Compare EC before flash", 1},
    {"-ECV              Verify EC after flash", 1},
    {"-ESP              Secure Flash via ESP", 1},
    {"-ECR              Read Non-share EC", 1},
    {"-EDT#@:\"VALUE\"    # : The type ID. Value 4 ~ C.\n"
     "                          @ : The data format. Value F, S, W, DW.\n"
     "                              (F for file, S for string, W for word value,\n"
     "                               DW for double word value.)\n"
     "                          Example: \n"
     "                              Update type 4 data, the source is file.\n"
     "                              And update type 5 data, the source is string.\n"
     "                                  -edt4f:logo.jpg -edt5s:\"Input string.\"\n"
     "                              Update a type 9 data, the source is WORD.\n"
     "                                  -edt9w:\"0x1234\"\n"
     "                              Update a type C data, the source is DWORD.\n"
     "                                  -edtcdw:\"0x12345678\"",
     12},
    {"-EP               Pause while error occurred", 2},
    {"-FD               Flash DXE", 1},
    {"-FE               Flash EC", 1},
    {"-FILE:Filename    Before Flash to erase variable from file", 1},
    {"-FL               Flash logo", 1},
    {"-FM               Flash CPU Microcode", 1},
    {"-FN               Flash OEM NVS", 1},
    {"-FP               Flash password", 1},
    {"-FT:Value         Flash OEM special type", 1},
    {"-FV               Flash Variable", 1},
    {"-G                Save current BIOS to file (from OVRIX)", 1},
    {"-GbE              Flash GbE region", 1},
    {"-GU:String        Compare GUID with current BIOS", 1},
    {"-IV               Show tool and bios support OVRIX version", 1},
    {"-I:Path           Setup the folder includes platform.ini", 1},
    {"-OPW:PASSWORD     Password for Ovrix", 1},
    {"-LF               Load Fd file by another floppy disk", 1},
    {"-LG:GUID          Input GUID (For vaiable access or other features\n                          which need to "
     "input GUID)",
     2},
    {"-ME               Flash ME region", 1},
    {"-N                Do not reboot after flash", 1},
    {"-NV               Flash NV Storage.", 1},
    {"-O                Save current BIOS to file. ", 1},
    {"-P                Flash DXE. ", 1},
    {"-PBI:Type(Hex)    Flash BIOS protect region.\n                          Type is the protected region type.", 2},
    {"-PDR              Flash platform data region region", 1},
    {"-PI               Dump BVDT protection MAP", 1},
    {"-PMCA:ModelName   Used to check Platform model name", 1},
    {"-PMCAF:FileName   Used to check Platform model name", 1},
    {"-PN               Flash non-SPI flash part", 1},
    {"-PQ               Query ROM protection MAP in current ROM", 1},
    {"-PR               Query region MAP in current ROM", 1},
    {"-PS               Flash SPI flash part", 1},
    {"-Q                Quiet Mode", 1},
    {"-R                Reboot after flash", 1},
    {"-RA               Preserve all SMBIOS Structure. ", 1},
    {"-REBOOT           Reboot after flash.", 1},
    {"-RH               Read HDCP key", 1},
    {"-RMP              Show All Rom Map in BIOS.", 1},
    {"-RT:Times,Delay   After SMI error, retry how many times and delay how\n                          many "
     "milliseconds between each retry attempt.",
     2},
    {"-RV               Read variable. ", 1},
    {"-RVA              Preserve Variable Region. ", 1},
    {"-Rx               Preserve Typex SMBIOS Structure. ", 1},
    {"-S                Shutdown after flash", 1},
    {"-SB               Get and Display New Bios ID.", 1},
    {"-SC               Display Current Bios ID.", 1},
    {"-SDT              Show BIOS Build Date and Time. ", 1},
    {"-SPN              Flash NV Storage Area.", 1},
    {"-SPO              Flash OEM Data Area.", 1},
    {"-SPV              Flash Variable Area.", 1},
    {"-SP:Type(Hex)     Flash Rom Map TypeXX Area", 1},
    {"-SRC              Skip Platform Region Check", 1},
    {"-SSB              Skip Secure Boot Protect NV region.", 1},
    {"-SE:String        Compare serial number with current BIOS", 1},
    {"-U                Show confirm message", 1},
    {"-UU:String        Compare UUID with current BIOS", 1},
    {"-V                Verify file integrity", 1},
    {"-VRT:Times        After verify error, retry how many times", 1},
    {"-WH:Filename      Write HDCP key", 1},
    {"-Z                Show the AP help list", 1},
    {nullptr, 0},
};

// DisplayUsage starts its count from USAGE_HEADER_LINES rather than from what is printed here, so
// adding or removing a line here means adjusting that constant too.
void ShowUsageHeader() {
  if (IsSilentMode()) return;
  ZYRPrintf("\n");
  ZYRPrintf("    %s %s\n", TOOL_NAME_TEXT, TOOL_VERSION_TEXT);
  ZYRPrintf("    %s\n", TOOL_RIGHTS_TEXT);
  ZYRPrintf("\n");
  ZYRPrintf("\nUSAGE:Kavrit filename [Option]\n");
}

// Keeps each entry whole on one page: an entry's height is checked before it is printed, and the
// wait comes before the entry that would not fit, never in the middle of it.
void DisplayUsage() {
  LogEnterFunction(__func__, "");
  FlushStdStreams();
  ShowUsageHeader();
  // The header shares the first page with the entries, so that page holds fewer of them than the
  // later ones.
  int iLines = USAGE_HEADER_LINES;
  for (const USAGE_ENTRY* pEntry = g_asUsageTable; pEntry->pcText != nullptr; ++pEntry) {
    // An entry that fills the page exactly still fits. With two lines left, a two-line entry is
    // printed and the count reaches the limit, while the twelve-line -EDT entry would move to the
    // next page.
    if (iLines + pEntry->iLines <= USAGE_PAGE_LINES) {
      iLines += pEntry->iLines;
    } else {
      WaitForNextPage();
      // The new page starts with this entry's own height instead of zero, because the entry is
      // printed right after the wait. The header is not repeated, so it is not counted again.
      iLines = pEntry->iLines;
    }
    PrintUsageEntry(*pEntry);
  }
  // The leading line break ends the last entry's line, which PrintUsageEntry leaves open.
  if (!IsSilentMode()) ZYRPrintf("\n%s\n", USAGE_CLOSING_TEXT);
  LogLeaveFunction(__func__, "");
}
