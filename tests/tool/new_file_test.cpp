// The rename that puts a new output in place, where a black-box run cannot
// reach: between the tool's look at the output's name and its rename.
#include "tools/new_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/exceptions.h"

namespace {

std::string Contents(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(NewFile, LeavesAFileThatAppearedUnderTheNewNameWhileItWasWritten) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("nebulo-new-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "out.png").string(), from = (folder / "out.tmp").string();
  {
    TNewFile file;
    file.Replacing(path, "out.png");  // nothing there yet: a new name
    ASSERT_TRUE(file.Create(from, "out.png"));
    const std::uint8_t ours[] = {'o', 'u', 'r', 's'};
    file.Write(ours, "out.png");
    file.Close("out.png");
    std::ofstream(path, std::ios::binary) << "someone's";
    EXPECT_THROW(file.Replace(from, path, "out.png"), Exception);
    TNewFile::Forget();
  }
  EXPECT_EQ(Contents(path), "someone's");
  std::filesystem::remove_all(folder);
}

}  // namespace
