#pragma once
// Writes a minimal PE file (64-bit, one .rsrc section, no code) that carries one resource of a
// named type with a string name: what the Linux build makes of the sample game where there is
// no cross compiler, and what tests make variants of game binaries with.

#include <string>
#include <string_view>

// The file's bytes: the resource type/name (e.g. u"DATA", u"__GDF_XML") holding data.
std::string PeWithNamedResource(std::u16string_view type, std::u16string_view name,
                                std::string_view data);

// A PE file of the same form with no resources at all.
std::string PeWithoutResources();
