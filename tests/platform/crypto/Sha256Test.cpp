/*
 * Checks Sha256 against known digests, and that hashing a file with ofFile and feeding the same
 * bytes through update in uneven parts give one digest; finishing twice, a stop already requested
 * and a missing file each end in an exception.
 */
#include "platform/crypto/Sha256.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace parlane::platform {
namespace {

// Feeds the whole text in one update and returns the hex form of the digest.
std::string hexOf(std::string_view text)
{
    Sha256 hash;
    hash.update(text);
    return Sha256::hexString(hash.finish());
}

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FileInPiecesMatchesWholeAndFeedingInParts)
{
    // One million 'a' spans many 64 KiB pieces and ends mid-piece.
    testing::TempDir folder;
    auto path = folder / "million";
    std::string million(1'000'000, 'a');
    std::ofstream(path, std::ios::binary) << million;
    const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    EXPECT_EQ(Sha256::hexString(Sha256::ofFile(path)), expected);

    Sha256 parts;
    // Chunks start at 0, 333,333, 666,666 and 999,999; substr clamps the last one to the single
    // byte left.
    for (std::size_t at = 0; at < million.size(); at += 333'333)
        parts.update(std::string_view(million).substr(at, 333'333));
    EXPECT_EQ(Sha256::hexString(parts.finish()), expected);
    // A hash that has been finished cannot be finished again.
    EXPECT_THROW(parts.finish(), std::logic_error);

    std::stop_source stop;
    stop.request_stop();
    try {
        // The token is stopped before the call, so ofFile reports operation_canceled inside a
        // filesystem_error instead of returning a digest.
        Sha256::ofFile(path, stop.get_token());
        ADD_FAILURE() << "a stopped hash must not finish";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_canceled);
    }

    std::filesystem::remove(path);
    EXPECT_THROW(Sha256::ofFile(path), std::filesystem::filesystem_error);
}

} // namespace
} // namespace parlane::platform
