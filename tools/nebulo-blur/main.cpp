// nebulo-blur: blurs a picture file the way the screen saver blurs the screen.
#include <exception>
#include <new>

#include "imaging/tent_blur.h"
#include "platform/exceptions.h"
#include "tools/file_io.h"
#include "tools/image_file.h"
#include "tools/nebulo-blur/command_line.h"
#include "tools/nebulo-blur/tool.h"

namespace {

constexpr int ExitFailure = 1, ExitUsage = 2;

void Blur(const TOptions& Options) {
  // Checked first, so that a wrong output name costs no decoding and no blur.
  FormatForPath(Options.Output);
  if (IsSameFile(Options.Input, Options.Output))
    throw Exception(Options.Output + ": is the input file; write the blurred picture elsewhere");
  // Made first, so that an output that cannot be written costs no blur.
  TOutputFile output(Options.Output);
  TImage picture = ReadImage(Options.Input);
  BlurBitmap(picture.Bitmap, Options.Radius);
  WriteImage(output, picture);
  output.Commit();
}

int Fail(const std::string& Message, int Code) {
  WriteText(TStream::Error, "nebulo-blur: " + Message + "\n");
  return Code;
}

}  // namespace

int FailUsage(const std::string& Message) { return Fail(Message, ExitUsage); }

int RunTool(const std::vector<std::string>& Arguments) {
  try {
    const TOptions options = ParseCommandLine(Arguments);
    if (options.Help) {
      if (WriteText(TStream::Output, UsageText)) return 0;
      return Fail("cannot write the help text to standard output", ExitFailure);
    }
    Blur(options);
    return 0;
  } catch (const EUsage& e) {
    return FailUsage(e.what());
  } catch (const std::bad_alloc&) {
    return Fail("Out of memory", ExitFailure);
  } catch (const std::exception& e) {
    return Fail(e.what(), ExitFailure);
  }
}
