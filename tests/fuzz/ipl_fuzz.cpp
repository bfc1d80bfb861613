// SPDX-FileCopyrightText: Copyright the Kestrin authors
// SPDX-License-Identifier: MIT
// libFuzzer target: the decision rule on any bytes, the image file object
// and the container readers on the same bytes as a real file, with one fault
// of the file layer chosen by the input, and the container readers on them in
// memory.
//
// Input: one control byte, then the file's content. The control byte's low
// three bits choose a fault (see PlanFault), its high five bits which call of
// that kind it strikes.
#include "boot_sector.h"
#include "d88_header.h"
#include "dim_header.h"
#include "faulty_calls.h"
#include "ipl_header.h"
#include "test_support.h"
#include "verdict_oracle.h"
#include "xdf_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace {

using testutil::FaultyCalls;
using testutil::Sys;

[[noreturn]] void Broken(const char* invariant)
{
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

#define CHECK(condition)       \
    do {                       \
        if (!(condition))      \
            Broken(#condition); \
    } while (false)

constexpr std::size_t PREVIOUS_SIZE = 100;

testutil::TempDir* g_pFolder;  // removed at exit
std::string g_previous;        // a version-1 image loaded before each fuzzed file
std::string g_image;           // the fuzzed file

void RemoveFolder() { delete g_pFolder; }

bool StartsWith(std::span<const BYTE> bytes, const std::array<BYTE, 2>& start)
{
    return bytes.size() >= 2 && bytes[0] == start[0] && bytes[1] == start[1];
}

// The rule alone: what it must give for any bytes.
IplVerdict CheckRule(std::span<const BYTE> content)
{
    const IplVerdict verdict = DecideIpl(content);
    CHECK(verdict >= IPL_V2_ALTERED && verdict <= IPL_V3_OR_LATER);

    const IplHeader restored = RestoredHeader(verdict);
    for (int i = 0; i < HEADER_SIZE; ++i)
        CHECK(restored[std::size_t(i)] ==
              (i == VERSION_DIGIT_OFFSET ? cases::Oracle(verdict).digit : g_iplHeader[std::size_t(i)]));

    if (content.size() < std::size_t(HEADER_SIZE)) {
        CHECK(verdict == IPL_UNKNOWN);
        return verdict;
    }
    const std::span<const BYTE> header = content.first(HEADER_SIZE);
    CHECK(DecideIpl(header) == verdict);
    std::vector<BYTE> otherTail(content.begin(), content.end());
    for (std::size_t i = HEADER_SIZE; i < otherTail.size(); ++i)
        otherTail[i] = BYTE(~otherTail[i]);
    otherTail.push_back(0x5A);
    CHECK(DecideIpl(otherTail) == verdict);

    CHECK((verdict == IPL_V3_OR_LATER) == StartsWith(header, V3_BRANCH));
    const bool window = !FirstDifference(header).has_value();
    switch (verdict) {
    case IPL_V1_OK:
    case IPL_V2_OK:
        CHECK(window && header[VERSION_DIGIT_OFFSET] == cases::Oracle(verdict).digit);
        break;
    case IPL_V1_ALTERED: CHECK(StartsWith(header, V1_BRANCH) && !window); break;
    case IPL_V2_ALTERED: CHECK(StartsWith(header, V2_BRANCH) && !window); break;
    case IPL_UNKNOWN:
        CHECK(!StartsWith(header, V3_BRANCH));
        CHECK(!StartsWith(header, V2_BRANCH));
        CHECK(!StartsWith(header, V1_BRANCH) || (window && header[VERSION_DIGIT_OFFSET] != '1' &&
                                                 header[VERSION_DIGIT_OFFSET] != '2'));
        break;
    case IPL_V3_OR_LATER: break;
    }
    return verdict;
}

enum class Fault { none, shortReads, readFails, readEnds, lengthFails, seekFails, readInterrupted };

// The fault a control byte asks for. With readEnds a read may see fewer bytes
// than the file has, so a verdict may fall back to IPL_UNKNOWN.
Fault PlanFault(FaultyCalls& faults, BYTE control)
{
    const int nth = 1 + (control >> 3);
    switch (control & 7) {
    case 1: faults.Limit(Sys::read, std::size_t(nth)); return Fault::shortReads;
    case 2: faults.Fail(Sys::read, nth, EIO); return Fault::readFails;
    case 3: faults.ReturnZero(Sys::read, nth); return Fault::readEnds;
    case 4: faults.Fail(Sys::fstat, nth, EOVERFLOW); return Fault::lengthFails;
    case 5: faults.Fail(Sys::lseek, nth, EINVAL); return Fault::seekFails;
    case 6: faults.Fail(Sys::read, nth, EINTR); return Fault::readInterrupted;
    case 7:  // the file ends early after some short reads, as one cut during the load does
        faults.Limit(Sys::read, 16);
        faults.ReturnZero(Sys::read, nth);
        return Fault::readEnds;
    default: return Fault::none;
    }
}

// Runs op; true when it raised the file layer's error.
template <typename Op>
bool Raises(Op&& op)
{
    try {
        op();
        return false;
    } catch (const CFileException& error) {
        CHECK(error.m_lOsError != 0);
        CHECK(error.m_strFileName == CString(g_image));
        return true;
    }
}

// The image file object over the content as a file.
void CheckFile(std::span<const BYTE> content, IplVerdict verdict, BYTE control)
{
    testutil::WriteBytes(g_image, content);
    CXdfFile file;
    CHECK(file.Open(g_previous.c_str(), CFile::modeRead | CFile::shareDenyNone));
    CHECK(file.ClassifyIpl() == IPL_V1_OK);
    CHECK(file.LoadImage() == PREVIOUS_SIZE);

    CHECK(file.Open(g_image.c_str(), CFile::modeRead | CFile::shareDenyNone));
    CHECK(file.GetImageLength() == std::int32_t(PREVIOUS_SIZE));
    CHECK(file.ClassifyIpl() == verdict);
    CHECK(file.GetPosition() == 0);
    CHECK(file.GetImageLength() == (cases::Oracle(verdict).repairable ? std::int32_t(PREVIOUS_SIZE) : 0));
    if (!cases::Oracle(verdict).repairable)
        return;

    // Once more under the fault: classification, load, copy and restore as the analysis runs them.
    FaultyCalls faults;
    const Fault fault = PlanFault(faults, control);
    const bool mayFail = fault != Fault::none && fault != Fault::shortReads && fault != Fault::readInterrupted;
    IplVerdict again = IPL_UNKNOWN;
    if (Raises([&] { again = file.ClassifyIpl(); })) {
        CHECK(mayFail);
        CHECK(file.GetImageLength() == std::int32_t(PREVIOUS_SIZE));
        return;
    }
    CHECK(again == verdict || (fault == Fault::readEnds && again == IPL_UNKNOWN));
    if (!cases::Oracle(again).repairable) {
        CHECK(file.GetImageLength() == 0);
        return;
    }

    std::uint32_t read = 0;
    const bool loadRaised = Raises([&] { read = file.LoadImage(); });
    const std::int32_t length = file.GetImageLength();
    // Whole or nothing.
    CHECK(length == 0 || std::size_t(length) == content.size());
    if (!mayFail)
        CHECK(!loadRaised && std::size_t(length) == content.size());
    if (length == 0)
        return;
    CHECK(!loadRaised && read == std::uint32_t(length));
    std::vector<BYTE> copy(content.size() + 8, 0xEE);
    CHECK(file.CopyImage(copy.data(), 0, length + 8) == length);
    CHECK(std::equal(content.begin(), content.end(), copy.begin()));
    CHECK(copy[content.size()] == 0xEE);

    const bool restoreRaised = Raises([&] { CHECK(file.RestoreHeader(copy.data(), 0, HEADER_SIZE) == HEADER_SIZE); });
    const BYTE digit = copy[VERSION_DIGIT_OFFSET];
    if (restoreRaised) {
        CHECK(mayFail);
        CHECK(digit == '0' && file.GetImageLength() == 0);
    } else {
        CHECK(digit == cases::Oracle(verdict).digit || (fault == Fault::readEnds && digit == '0' && file.GetImageLength() == 0));
    }
    for (int i = 0; i < HEADER_SIZE; ++i)
        if (i != VERSION_DIGIT_OFFSET)
            CHECK(copy[std::size_t(i)] == g_iplHeader[std::size_t(i)]);
    CHECK(std::equal(content.begin() + HEADER_SIZE, content.end(), copy.begin() + HEADER_SIZE));
}

bool ReadsAs(ContainerChoice choice, Container container)
{
    switch (choice) {
    case ContainerChoice::Auto: return true;
    case ContainerChoice::Raw: return container == Container::Raw;
    case ContainerChoice::Dim: return container == Container::Dim;
    case ContainerChoice::D88: return container == Container::D88;
    }
    return false;
}

// What any boot sector found must be, read as choice: inside the image, and
// where its container says; a D88 disk's inside that disk.
void CheckBootSector(std::span<const BYTE> content, const BootSectorSearch& found, ContainerChoice choice)
{
    if (const auto* error = std::get_if<ContainerError>(&found)) {
        CHECK(error->container != Container::Raw && !error->what.empty());
        CHECK(ReadsAs(choice, error->container));
        return;
    }
    const BootSector& boot = std::get<BootSector>(found);
    CHECK(ReadsAs(choice, boot.container));
    switch (boot.container) {
    case Container::Raw: CHECK(boot.offset == 0 && boot.disk.empty()); break;
    case Container::Dim:
        CHECK(boot.offset == DIM_FIRST_TRACK && boot.offset + HEADER_SIZE <= content.size());
        CHECK(std::equal(DIM_SIGNATURE_TEXT.begin(), DIM_SIGNATURE_TEXT.end(), content.begin() + DIM_SIGNATURE.offset));
        CHECK(content[DIM_TRACK_FLAGS.offset] != 0 && !boot.disk.empty());
        break;
    case Container::D88: {
        CHECK(boot.diskOffset + D88_TRACK_TABLE.offset <= content.size());
        const std::span<const BYTE> disk = content.subspan(boot.diskOffset);
        const std::uint64_t diskEnd = boot.diskOffset + LittleEndian(disk, D88_DISK_SIZE);
        CHECK(boot.offset >= boot.diskOffset + D88_SMALLEST_DISK + D88_SECTOR_HEADER_SIZE);
        CHECK(boot.sectorSize >= std::uint32_t(HEADER_SIZE) && boot.offset + boot.sectorSize <= diskEnd);
        CHECK(diskEnd <= content.size() && !boot.disk.empty());
        CHECK(boot.tableEntries >= 1 && boot.tableEntries <= D88_TRACKS);
        const std::span<const BYTE> header = content.subspan(boot.offset - D88_SECTOR_HEADER_SIZE);
        CHECK(header[D88_SECTOR_CYLINDER.offset] == 0 && header[D88_SECTOR_HEAD.offset] == 0 &&
              header[D88_SECTOR_RECORD.offset] == 1);
        CHECK(LittleEndian(header, D88_SECTOR_DATA_LENGTH) == boot.sectorSize);
        CHECK(boot.sectorIndex < boot.sectors && boot.trackOffset < boot.offset);
        CHECK(boot.trackOffset >= boot.diskOffset + D88_SMALLEST_DISK);
        break;
    }
    }
}

// Every disk found: only a D88 file has more than one, and each starts after the one before.
void CheckDisks(std::span<const BYTE> content, const DiskSearch& found, ContainerChoice choice)
{
    CHECK(!found.disks.empty());
    std::uint64_t after = 0;
    for (std::size_t i = 0; i < found.disks.size(); ++i) {
        const BootSectorSearch& disk = found.disks[i];
        CheckBootSector(content, disk, choice);
        if (found.disks.size() == 1)
            continue;
        if (const auto* error = std::get_if<ContainerError>(&disk)) {
            CHECK(error->container == Container::D88);
            continue;
        }
        const BootSector& boot = std::get<BootSector>(disk);
        CHECK(boot.container == Container::D88 && (i == 0 ? boot.diskOffset == 0 : boot.diskOffset > after));
        after = boot.diskOffset;
    }
}

bool ReadAsD88(const DiskSearch& found)
{
    const BootSectorSearch& first = found.disks.front();
    if (const auto* error = std::get_if<ContainerError>(&first))
        return error->container == Container::D88;
    return std::get<BootSector>(first).container == Container::D88;
}

bool Same(const BootSectorSearch& a, const BootSectorSearch& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* error = std::get_if<ContainerError>(&a))
        return error->container == std::get<ContainerError>(b).container && error->what == std::get<ContainerError>(b).what;
    const BootSector& x = std::get<BootSector>(a);
    const BootSector& y = std::get<BootSector>(b);
    return x.container == y.container && x.disk == y.disk && x.offset == y.offset && x.trackOffset == y.trackOffset &&
           x.sectorIndex == y.sectorIndex && x.sectors == y.sectors && x.sectorSize == y.sectorSize &&
           x.deleted == y.deleted && x.diskOffset == y.diskOffset && x.tableEntries == y.tableEntries &&
           x.notes == y.notes;
}

bool Same(const DiskSearch& a, const DiskSearch& b)
{
    return a.note == b.note &&
           std::ranges::equal(a.disks, b.disks, [](const auto& x, const auto& y) { return Same(x, y); });
}

// The container readers in memory with every choice, then on the file as
// written by CheckFile: the same, and under the fault an error of the file or
// boot sectors the content holds. A file that auto reads as D88 reads the
// same when D88 is forced.
void CheckContainers(std::span<const BYTE> content, BYTE control)
{
    CMemoryBytes memory(content);
    DiskSearch found;
    FindBootSectors(memory, found);
    CheckDisks(content, found, ContainerChoice::Auto);
    // One search for every reading after, as a checker keeps it from file to
    // file: what it held before plays no part.
    DiskSearch again;
    for (const ContainerChoice choice : {ContainerChoice::Raw, ContainerChoice::Dim, ContainerChoice::D88}) {
        CMemoryBytes bytes(content);
        FindBootSectors(bytes, again, choice);
        CheckDisks(content, again, choice);
        if (choice == ContainerChoice::D88 && ReadAsD88(found))
            CHECK(Same(again, found));
    }

    CFile file;
    CHECK(file.Open(g_image.c_str(), CFile::modeRead | CFile::shareDenyNone));
    {
        CFileBytes bytes(file);
        FindBootSectors(bytes, again);
        CHECK(Same(again, found));
    }
    FaultyCalls faults;
    const Fault fault = PlanFault(faults, control);
    CFileBytes bytes(file);
    DiskSearch& faulty = again;
    if (Raises([&] { FindBootSectors(bytes, faulty); })) {
        CHECK(fault != Fault::none && fault != Fault::shortReads && fault != Fault::readInterrupted);
        return;
    }
    if (fault == Fault::none || fault == Fault::shortReads || fault == Fault::readInterrupted)
        CHECK(Same(faulty, found));
    else
        CheckDisks(content, faulty, ContainerChoice::Auto);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_pFolder = new testutil::TempDir;
    g_previous = *g_pFolder / "previous.xdf";
    g_image = *g_pFolder / "image.xdf";
    std::vector<BYTE> previous(PREVIOUS_SIZE, 0x33);
    const IplHeader v1 = RestoredHeader(IPL_V1_OK);
    std::copy(v1.begin(), v1.end(), previous.begin());
    testutil::WriteBytes(g_previous, previous);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const BYTE> content(data + 1, size - 1);
    const IplVerdict verdict = CheckRule(content);
    CheckFile(content, verdict, data[0]);
    CheckContainers(content, data[0]);
    return 0;
}
