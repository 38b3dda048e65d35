/*
 * Runs DownloadToFile against a local HTTP server and a temporary folder, checking what is left on
 * disk as well as the percentages reported. A good answer replaces the target file whole, while an
 * error status, a target already being downloaded and a full disk each raise their own exception
 * type. The overlapping case makes the server hold back a chunk, so that the second download
 * surely arrives while the first is unfinished.
 */
#include "host/startup/file_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/game/file_operations.h"
#include "tests/support/file_text.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace {

using test_support::FileNamesIn;
using test_support::ReadFileText;
using test_support::TestReply;
using test_support::WriteFileText;

std::string Body(std::size_t size) {
    std::string body(size, '\0');
    // The values run from 0 to 250 and repeat every 251 bytes, for example i = 36 gives 252 % 251
    // = 1. The chunk sizes used below are no multiples of 251, so a lost or swapped chunk changes
    // the body.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 7 % 251);
    return body;
}

class FileDownloadTest : public testing::Test {
protected:
    std::vector<int> Download(const std::string& path) {
        std::vector<int> percents;
        host::DownloadToFile(*client_, server_.Url(path),
                             platform::WalkedFolder::Open(folder_.Path()), "program.exe",
                             [&](int percent) { percents.push_back(percent); });
        return percents;
    }

    test_support::TestHttpServer server_;
    std::unique_ptr<platform::IHttpClient> client_ =
        platform::MakeHttpClient(std::chrono::seconds(10));
    test_support::TempDirectory folder_{"lumo-download"};
    // Must stay below folder_, as members are initialised in order of declaration; the name must
    // match the one Download passes.
    std::filesystem::path file_ = folder_ / "program.exe";
};

TEST_F(FileDownloadTest, WritesTheBodyAndCountsWholePercentWhenTheLengthIsKnown) {
    const std::string body = Body(300000);
    WriteFileText(file_,
                  std::string(400000, 'x'));  // longer than the download: replaced, not overwritten
    server_.Reply("/file", {.Body = body, .ChunkSize = 30000});

    const auto percents = Download("/file");

    EXPECT_EQ(ReadFileText(file_), body);
    // Ten chunks are sent, so something between the first 0 and the last 100 must be reported too.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(FileDownloadTest, WithoutALengthThePercentStaysAtZero) {
    const std::string body = Body(200000);
    server_.Reply("/file", {.Body = body, .WithContentLength = false, .ChunkSize = 50000});

    EXPECT_EQ(Download("/file"), std::vector<int>{0});
    EXPECT_EQ(ReadFileText(file_), body);
}

TEST_F(FileDownloadTest, AFailedStatusLeavesTheFileAlone) {
    WriteFileText(file_, "kept");
    server_.Reply("/file", {.Status = 404, .Body = "missing"});

    std::vector<int> percents;
    try {
        percents = Download("/file");
        FAIL() << "no error";
    } catch (const host::DownloadStatusError& failure) {
        EXPECT_EQ(failure.Status(), 404);
        EXPECT_STREQ(failure.what(),
                     "Response status code does not indicate success: 404 (NotFound).");
    }
    EXPECT_TRUE(percents.empty());
    EXPECT_EQ(ReadFileText(file_), "kept");
}

TEST_F(FileDownloadTest, ASecondDownloadIntoAFileBeingWrittenFails) {
    const std::string body = Body(100000);
    std::promise<void> secondTried;
    // A shared_future can be copied into the server's callback, which a plain future cannot.
    auto secondTriedDone = secondTried.get_future().share();
    server_.Reply(
        "/slow",
        {.Body = body, .ChunkSize = 50000, .BeforeChunk = [secondTriedDone](std::size_t offset) {
             // The chunk at offset 0 goes out at once; the one at 50000 waits until the second
             // download has been tried.
             if (offset > 0) secondTriedDone.wait();
         }});
    server_.Reply("/fast", {.Body = "other"});

    auto first = std::async(std::launch::async, [this] { return Download("/slow"); });
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(10)));
    // The first download holds the file once its new version is begun.
    while (FileNamesIn(folder_.Path()).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_THROW(Download("/fast"), host::FileInUseError);
    // Has to come before first.get(): the server would otherwise hold the second chunk and both
    // sides would wait for each other.
    secondTried.set_value();

    first.get();
    EXPECT_EQ(ReadFileText(file_), body);
    EXPECT_NO_THROW(Download("/fast"));  // free again
    EXPECT_EQ(ReadFileText(file_), "other");
}

TEST_F(FileDownloadTest, AFullDiskFailsTheDownloadAndLeavesOnlyTheOldFile) {
    test_support::SmallDisk disk;
    if (disk.Path().empty()) GTEST_SKIP() << disk.Reason();
    WriteFileText(disk / "vorlum3overlay.exe", "kept");
    server_.Reply("/file", {.Body = Body(300000), .ChunkSize = 30000});

    EXPECT_THROW(host::DownloadToFile(*client_, server_.Url("/file"),
                                      platform::WalkedFolder::Open(disk.Path()),
                                      "vorlum3overlay.exe", [](int) {}),
                 host::FileOperationError);
    EXPECT_EQ(ReadFileText(disk / "vorlum3overlay.exe"), "kept");
    // Nothing half-written may stay beside the old file.
    EXPECT_EQ(FileNamesIn(disk.Path()), std::vector<std::string>{"vorlum3overlay.exe"});
}

}  // namespace
