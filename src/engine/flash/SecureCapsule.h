// The secure capsule function (48h): the probe that tells whether the
// platform takes a capsule and by which route.
#pragma once

#include "KavritTypes.h"

constexpr int SECURE_ROUTE_NONE = 0;
constexpr int SECURE_ROUTE_MEMORY = 1;
constexpr int SECURE_ROUTE_ESP = 2;

constexpr DWORD CAPSULE_PIECE_LIST_SIZE = 32776;
constexpr DWORD CAPSULE_EXT_INFO_SIZE = 9;

// The route mask; marks the platform as capsule-capable unless it is 0.
int SecureUpdateConditionCheck();
