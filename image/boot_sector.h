// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// Where an image file keeps its boot sector, and in what container. A raw
// image (XDF, HDM, 2HD) is the disk's bytes and starts with it; a DIM image
// starts its first track after a header; a D88 image holds it in a sector of
// track 0, wherever that sector stands in the track.
#pragma once

#include "image_bytes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

enum class Container { Raw, Dim, D88 };

// How a file is to be read: by what it holds, or as one container whatever it holds.
enum class ContainerChoice { Auto, Raw, Dim, D88 };

struct BootSector {
    Container container = Container::Raw;
    std::string_view disk;          // the DIM disk type or the D88 media ("2HD", ...); empty for raw
    std::uint64_t offset = 0;       // of its first byte in the file
    // Of DIM and D88 only:
    std::uint64_t trackOffset = 0;  // where track 0 starts
    int sectorIndex = 0;            // its place in track 0, from 0
    int sectors = 0;                // sectors in track 0
    std::uint32_t sectorSize = 0;   // bytes of its data
    bool deleted = false;           // D88: marked as deleted data
};

// What is wrong with a file that is, or was to be read as, a DIM or D88 image.
struct ContainerError {
    Container container;
    std::string what;
};

using BootSectorSearch = std::variant<BootSector, ContainerError>;

// Reads the longest container header in one read, and of a D88 image then
// track 0. With Auto, a file that starts with a boot program's branch the
// rule knows is raw; otherwise a file marked as DIM or shaped like a D88
// header is read as that container, any other file as raw. A DIM or D88
// reading gives the boot sector or what is wrong. Raw reads nothing.
// Errors of the file raise CFileException.
BootSectorSearch FindBootSector(CImageBytes& image, ContainerChoice choice = ContainerChoice::Auto);

// "raw", "dim", "d88", as kestrin-check's JSON gives the container.
std::string_view ContainerToken(Container container);
// "DIM", "D88", as the text names it; empty for raw.
std::string_view ContainerName(Container container);
