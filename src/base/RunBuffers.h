// The run's image buffers: allocated at start-up, re-allocated for parts
// larger than the default, freed at the run's end.
#pragma once

#include "KavritTypes.h"

constexpr DWORD IMAGE_BUFFER_DEFAULT_SIZE = 0x1400000;  // 20 MB

extern BYTE* g_pbyPackImgBuf;
extern BYTE* g_pbyTempImgBuf;
extern BYTE* g_pbyNewImgBuf;
extern BYTE* g_pbyCurImgBuf;
extern BYTE* g_pbyFileImgBuf;
extern char* g_pcPlatformIniBuf;
extern BYTE* g_pbyMeImgBuf;
extern DWORD g_dwImageBufferSize;
extern DWORD g_dwPlatformIniSize;

// The four working image buffers, zeroed, at dwSize bytes each (earlier ones
// freed first). On failure none is left allocated and the size is 0.
bool AllocateImageBuffers(DWORD dwSize);
// Frees every buffer above.
void FreeImageBuffers();
