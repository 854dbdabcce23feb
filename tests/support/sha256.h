// SHA-256 of a byte string, for comparing decoded pixels and samples with the hashes that
// the corpora's manifest lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Lower-case hexadecimal digest of size bytes at data.
std::string Sha256Hex(const void *data, size_t size);
