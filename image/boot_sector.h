// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Where an image file keeps its boot sector, and in what container. A raw
// image (XDF, HDM, 2HD) is the disk's bytes and starts with it; a DIM image
// starts its first track after a header; a D88 image holds it in a sector of
// track 0, wherever that sector stands in the track. A D88 file may hold
// several disks back to back, each with its own header.
#pragma once

#include "image_bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class Container { Raw, Dim, D88 };

// How a file is to be read: by what it holds, or as one container whatever it holds.
enum class ContainerChoice { Auto, Raw, Dim, D88 };

struct BootSector {
    Container container = Container::Raw;
    std::string_view disk{};        // the DIM disk type or the D88 media ("2HD", ...); empty for raw
    std::uint64_t offset = 0;       // of its first byte in the file
    // Of DIM and D88 only:
    std::uint64_t trackOffset = 0;  // where track 0 starts
    int sectorIndex = 0;            // its place in track 0, from 0
    int sectors = 0;                // sectors in track 0
    std::uint32_t sectorSize = 0;   // bytes of its data
    bool deleted = false;           // D88: marked as deleted data
    // Of D88 only:
    std::uint64_t diskOffset = 0;   // where its disk's header starts
    std::size_t tableEntries = 0;   // of its track table, which ends where the first track starts
    // What the reading took in its stride: fields that disagree, and marks
    // of record 1 that keep an emulator from booting the disk.
    std::vector<std::string> notes{};
};

// What is wrong with a file that is, or was to be read as, a DIM or D88 image.
struct ContainerError {
    Container container;
    std::string what;
};

using BootSectorSearch = std::variant<BootSector, ContainerError>;

// What a file holds: one disk, or each disk of a D88 file in order.
struct DiskSearch {
    std::vector<BootSectorSearch> disks;  // at least one
    std::string note;                     // of the file as a whole: zero bytes after its last disk
};

// Finds into found, emptied first but keeping its room for the next file:
// reads the longest container header in one read, and of each D88 disk then
// its header and track 0. With Auto, a file marked as DIM is a DIM; a file
// with the structure of D88 is a D88 whatever its first bytes, and any other
// file is raw. That structure is what a picture, an archive or a raw boot
// sector does not have by chance: a known media byte, the first track
// starting inside the header's table, and either disks whose sizes chain to
// the file's end or a sector header that parses where the first track
// starts. A DIM or D88 reading gives each disk's boot sector or what is
// wrong with it. Raw reads nothing. Errors of the file raise CFileException.
void FindBootSectors(CImageBytes& image, DiskSearch& found, ContainerChoice choice = ContainerChoice::Auto);

// "raw", "dim", "d88", as kestrin-check's JSON gives the container.
std::string_view ContainerToken(Container container);
// "DIM", "D88", as the text names it; empty for raw.
std::string_view ContainerName(Container container);
