#pragma once

#include <QString>

struct HttpResult;

// Why a request failed, in words a packer or the shop's admin understands, with the setting to check where one is
// to blame; empty for a request that succeeded or was cancelled.
QString plainCause(const HttpResult &answer);
