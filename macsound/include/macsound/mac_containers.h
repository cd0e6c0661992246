// macsound: finding the resource fork of a classic Mac file by its content,
// whether bare or wrapped as AppleDouble, AppleSingle, MacBinary I/II/III or
// BinHex 4.0; and the cheap look at a file's first bytes that tells whether
// it is worth reading whole to find out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace macsound {

inline constexpr std::uint32_t kAppleSingleMagic = 0x00051600;
inline constexpr std::uint32_t kAppleDoubleMagic = 0x00051607;

// The first bytes of a file that CouldBeResourceFile looks at: enough for a
// MacBinary header, the longest fixed header of the containers.
inline constexpr std::size_t kContainerPrefixBytes = 128;

// The resource fork of a file, recognised by its content. Refuses files that
// are none of the containers (ordinary WAV, AIFF, MP3, AU ... files among
// them), containers without a resource fork, and damaged ones.
std::expected<std::vector<std::uint8_t>, std::string> ExtractResourceFork(std::span<const std::uint8_t> file);

// Quick test: the file holds a resource fork with at least one 'snd '
// resource. Needs the whole file, because the resource map is at its end.
bool LooksLikeMacSoundFile(std::span<const std::uint8_t> file);

// Could a file of fileSize bytes that starts with `prefix` (its first
// kContainerPrefixBytes, or all of it when shorter) be a resource fork, bare
// or in one of its containers? Only then is it worth reading whole; an
// ordinary sound file fails every test here, and so does a file larger than
// filesafe::kMaxWholeFileBytes.
bool CouldBeResourceFile(std::span<const std::uint8_t> prefix, std::uint64_t fileSize);

}  // namespace macsound
