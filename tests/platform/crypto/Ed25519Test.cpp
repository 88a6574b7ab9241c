/*
 * Checks that verifyEd25519 accepts a signature only with the signing key and the exact message,
 * and refuses another signer's key, an altered message, an altered or shortened signature and a
 * shortened key.
 */
#include "platform/crypto/Ed25519.h"
#include "support/Ed25519Signer.h"

#include <gtest/gtest.h>

using namespace parlane::platform;
using parlane::testing::Ed25519Signer;

TEST(Ed25519, AcceptsOnlyTheSignersSignatureOfTheSameMessage)
{
    const Ed25519Signer signer;
    const Ed25519Signer other;
    const std::string message = R"({"version":"1.2.0"})";
    auto signature = signer.sign(message);
    EXPECT_TRUE(verifyEd25519(signer.publicKey(), message, signature));
    EXPECT_FALSE(verifyEd25519(other.publicKey(), message, signature));
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), message + " ", signature));
    auto flipped = signature;
    // Flipping the lowest bit of a single signature byte is already enough to make it fail.
    flipped[10] ^= 1;
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), message, flipped));
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), message, std::span(signature).first(63)));
    const auto key = signer.publicKey();
    EXPECT_FALSE(verifyEd25519(std::span(key).first(31), message, signature));
    EXPECT_FALSE(verifyEd25519(signer.publicKey(), message, {}));
}
