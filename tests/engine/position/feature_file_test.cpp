#include "engine/position/feature_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>

#include "contract/json/json.h"
#include "contract/text/base64.h"
#include "engine/files/file_bytes.h"
#include "tests/support/address_space_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The folder of `file`, walked to.
platform::WalkedFolder FolderOf(const std::filesystem::path& file) {
    return platform::WalkedFolder::Open(file.parent_path());
}

// The streamed reader under test.
std::optional<FeatureMap> ReadFeatures(const std::filesystem::path& file) {
    return ReadFeaturesFile(FolderOf(file), file.filename().string());
}

// The reader that holds the whole file, its decoded text and the record at once: the streamed
// reader must come to exactly what it comes to.
std::optional<FeatureMap> ReadWholeFile(const std::filesystem::path& file) {
    std::shared_ptr<contract::FeatureRendered> set = contract::FromJson<contract::FeatureRendered>(
        contract::DecodeBase64ToStringIgnoringWhiteSpace(
            ReadFileBytes(FolderOf(file), file.filename().string())));
    if (!set) return std::nullopt;
    return MakeFeatureMap(*set);
}

// A summary that differs wherever two maps differ in a single bit, or the failure's message.
std::string Outcome(const std::function<std::optional<FeatureMap>()>& read) {
    try {
        std::optional<FeatureMap> map = read();
        if (!map) return "null";
        std::string text = std::to_string(map->Keypoints.size()) + " keypoints, descriptors " +
                           std::to_string(map->Descriptors.rows) + "x" +
                           std::to_string(map->Descriptors.cols) + " type " +
                           std::to_string(map->Descriptors.type()) + ":";
        for (const cv::KeyPoint& k : map->Keypoints) {
            for (float v : {k.pt.x, k.pt.y, k.size, k.angle, k.response})
                text += " " + std::to_string(std::bit_cast<std::uint32_t>(v));
            text += " " + std::to_string(k.octave) + " " + std::to_string(k.class_id);
        }
        const std::size_t bytes = map->Descriptors.total() * map->Descriptors.elemSize();
        text.append(reinterpret_cast<const char*>(map->Descriptors.data), bytes);
        return text;
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

// A set like the service's, `keypoints` large: SIFT-like whole-number descriptors with a few
// fractions, signs and large values among them.
contract::FeatureRendered MakeSet(std::size_t keypoints, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> anywhere(0, 3000), unit(0, 1);
    contract::FeatureRendered set;
    set.Keypoints = contract::MakeList<contract::MKeyPoint>();
    set.Descriptors = contract::MakeList<float>();
    for (std::size_t i = 0; i < keypoints; ++i) {
        set.Keypoints->push_back({{anywhere(random), anywhere(random)},
                                  2 + 20 * unit(random),
                                  360 * unit(random),
                                  0.05f * unit(random),
                                  static_cast<std::int32_t>(random() % 0x1000000),
                                  -1});
        for (std::size_t d = 0; d < contract::FeatureRendered::kDescriptorLength; ++d) {
            const std::uint32_t kind = random() % 100;
            float value = kind < 40 ? 0.0f : static_cast<float>(random() % 160);
            if (kind == 98) value = -unit(random) * 1e6f;
            if (kind == 99) value = unit(random) * 1e-7f;
            set.Descriptors->push_back(value);
        }
    }
    return set;
}

class FeatureFileTest : public ::testing::Test {
protected:
    test_support::TempDirectory folder;
    std::filesystem::path file = folder / "features";

    void ExpectStreamedReadEqualsWholeRead(const std::string& text) {
        test_support::WriteFileText(file, text);
        EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }),
                  Outcome([&] { return ReadWholeFile(file); }))
            << text.substr(0, 100);
    }
};

TEST_F(FeatureFileTest, StreamedReadEqualsTheWholeReadOnALargeFile) {
    const std::string text = contract::EncodeBase64(contract::ToJson(MakeSet(20000, 3)));
    ASSERT_GT(text.size(), 10'000'000u);
    ExpectStreamedReadEqualsWholeRead(text);

    // The same text in lines, as an editor may save it, and with a byte-order mark before it.
    std::string lines;
    for (std::size_t at = 0; at < text.size(); at += 76) lines.append(text, at, 76).append("\r\n");
    const std::string whole = Outcome([&] { return ReadWholeFile(file); });
    test_support::WriteFileText(file, std::string(kByteOrderMark) + lines);
    EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }), whole);
}

TEST_F(FeatureFileTest, EverySetAndFaultReadsAsInTheWholeRead) {
    contract::FeatureRendered small = MakeSet(3, 5);
    contract::FeatureRendered uneven = small;
    uneven.Descriptors->pop_back();
    const std::string keypointsLast = R"({"Descriptors":)" + contract::ToJson(small.Descriptors) +
                                      R"(,"Keypoints":)" + contract::ToJson(small.Keypoints) + "}";
    for (const std::string& json :
         {contract::ToJson(small), keypointsLast, std::string("null"),
          std::string(R"({"Keypoints":[],"Descriptors":[]})"), std::string(R"({"Descriptors":[]})"),
          std::string(R"({"Keypoints":[]})"), contract::ToJson(uneven), std::string("{nope"),
          contract::ToJson(small) + " x", std::string("")}) {
        ExpectStreamedReadEqualsWholeRead(contract::EncodeBase64(json));
    }
    for (const std::string& text :
         {std::string("%%%"), std::string("Zm9v-mFy"), std::string("Zg="), std::string()}) {
        ExpectStreamedReadEqualsWholeRead(text);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }),
              Outcome([&] { return ReadWholeFile(file); }));
}

TEST_F(FeatureFileTest, AByteOrderMarkBeforeTheTextIsSkipped) {
    const std::string text = contract::EncodeBase64(contract::ToJson(MakeSet(2, 9)));
    test_support::WriteFileText(file, text);
    const std::string plain = Outcome([&] { return ReadFeatures(file); });
    ASSERT_EQ(plain.rfind("2 keypoints", 0), 0u) << plain;
    test_support::WriteFileText(file, std::string(kByteOrderMark) + text);
    EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }), plain);
    test_support::WriteFileText(file, std::string(kByteOrderMark) + contract::EncodeBase64("null"));
    EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }), "null");
}

// Keypoints written as {} are valid: a small file can declare a great many of them. Its
// descriptor matrix grows with the descriptors that do come, so a file without them fails with the
// reader's own message, in a process that may not take even half a gigabyte more (a matrix of a
// row per declared keypoint would take 512 MB).
TEST_F(FeatureFileTest, ManyDeclaredKeypointsWithoutDescriptorsFailWithoutTheirMatrix) {
    std::string json = R"({"Keypoints":[{})";
    for (int i = 1; i < 1'000'000; ++i) json += ",{}";
    json += R"(],"Descriptors":[]})";
    const std::string text = contract::EncodeBase64(json);
    test_support::WriteFileText(file, text);
    const std::string expected =
        "error: the feature set holds 0 descriptor values for 1000000 keypoints";
    EXPECT_EXIT(
        {
            test_support::LimitAddressSpaceGrowth(256u << 20);
            contract::StringTextSource source(text);
            std::cerr << Outcome([&] { return ReadFeatures(file); }) << "|"
                      << Outcome([&] { return ReadFeaturesText(source); }) << std::flush;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^" + expected + "\\|" + expected + "$");
}

// Descriptor rows that come in greater numbers than the matrix first holds (the text's length
// not known), or fewer than the keypoints, read as in the whole read.
TEST_F(FeatureFileTest, TheDescriptorMatrixGrowsAsRowsArrive) {
    for (const std::size_t keypoints : {std::size_t{5000}, std::size_t{10000}}) {
        contract::FeatureRendered set = MakeSet(keypoints, 7);
        for (const std::size_t rows : {keypoints, keypoints - 1, std::size_t{4097}}) {
            SCOPED_TRACE(std::to_string(keypoints) + " keypoints, " + std::to_string(rows) +
                         " rows");
            set.Descriptors->resize(rows * contract::FeatureRendered::kDescriptorLength);
            const std::string text = contract::EncodeBase64(contract::ToJson(set));
            test_support::WriteFileText(file, text);
            const std::string whole = Outcome([&] { return ReadWholeFile(file); });
            contract::StringTextSource source(text, 1000);
            EXPECT_EQ(Outcome([&] { return ReadFeaturesText(source); }), whole);
            EXPECT_EQ(Outcome([&] { return ReadFeatures(file); }), whole);
        }
    }
}

}  // namespace
}  // namespace engine
