// The actions of the option words. Each gets the token's context and the
// word's parameter (a force-flash type, an -OA mode); ARG_ACCEPTED lets the
// word's flags be set.
#pragma once

#include "front/ArgWords.h"

// Declares the functions that carry out single option words, all with the same signature so that
// they can be held as ARG_ACTION pointers. ParseArg fills an ARG_CONTEXT for a token, hands it to
// RunArgWord and acts on the ARG_OUTCOME that comes back. ARG_ACCEPTED lets parsing go on,
// ARG_EXIT_NOW ends it early as a success, ARG_FAILED refuses the token, and ARG_UNKNOWN has it
// reported as an unknown option. Tokens are handled in order on one shared record, so a later word
// sees what earlier words stored.
typedef ARG_OUTCOME (*ARG_ACTION)(ARG_CONTEXT* pContext, int iParam);

// A value is never cut to fit: one that does not fit its member refuses the token.
ARG_OUTCOME StoreArgText(char* pcDest, DWORD dwSize, const char* pcValue);

// The token and value pointers in the context point into a buffer that ParseTokens wipes after the
// call, so an action has to copy any text it keeps.
ARG_OUTCOME ActForceType(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActForceTypeValue(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActRomMapType(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActProtectRegion(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActBeepFrequency(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActAmdDualRom(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActBaseArg(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActSizeArg(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActArgFileName(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActArgFileNameUnquoted(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActEcFile(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActEraseVariableFile(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActSelectRom(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActRomIndexGet(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActRomIndexSet(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActLogFileOn(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActErrorOutMode(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActDebugOn(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActDebugOff(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActNoSysRq(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActUpdateBlock(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActExtraDataTypes(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActCustomizeData(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActEraseVariableGuid(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActVariableGuid(ARG_CONTEXT* pContext, int iParam);
// InitArgRecord sets the chipset slots to FFh and g_iChipsetRegionArgCount to 0; the two belong
// together and are reset together before a new parse.
ARG_OUTCOME ActChipsetRegion(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActGuidText(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActSerialNumber(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActOvrixPassword(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActFirmwarePassword(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActOemPassword(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActIniDir(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActOaText(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActOaDash(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActModelName(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActModelListFile(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActPreserveAllSmbios(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActRetry(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActVerifyRetry(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActVariableText(ARG_CONTEXT* pContext, int iParam);
ARG_OUTCOME ActWriteHdrFile(ARG_CONTEXT* pContext, int iParam);
