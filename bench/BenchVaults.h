// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Vault.h"

namespace nimbral::bench {

// A vault of the given size that looks like a used one: passwords and notes with a title and a
// few lines each, some legacy fields, a handful of chat threads, times spread over two years.
// The same size always gives the same vault.
Vault sampleVault(int entries);

inline constexpr qsizetype attachmentBytes = qsizetype(100) * 1024 * 1024;

// A vault with one note that carries a 100 MiB file of random bytes, as the workspace would
// hold it.
Vault vaultWithAttachment();

// size random bytes, the same ones for the same size.
QByteArray randomBytes(qsizetype size);

// The process's resident high-water mark so far, in MB. Run one benchmark per process
// (--benchmark_filter) for a figure that belongs to it alone.
double peakResidentMB();

// Lowers the high-water mark to what is resident now (Linux: /proc/self/clear_refs), so that a
// peak measured next belongs to what runs after it rather than to making its input; false where
// the system cannot.
bool resetPeakResident();

}  // namespace nimbral::bench
