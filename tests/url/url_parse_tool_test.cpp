// The url-parse tool, run as a child process on a file of request lines.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// The exit code stays -1 if the tool could not be started through the pipe or was ended by a
// signal.
struct ToolRun {
  std::string output;
  int exit_code = -1;
};

// popen gives a pipe in one direction only, so the input goes through a file and the output comes
// back by the pipe. The process id in the file name keeps test processes running side by side
// apart.
ToolRun run_tool(const std::string& input) {
  const std::filesystem::path requests =
      std::filesystem::temp_directory_path() / ("url-parse-test-" + std::to_string(getpid()));
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // tool starts.
  std::ofstream(requests, std::ios::binary) << input;
  const std::string command =
      std::string("'") + URL_PARSE_TOOL + "' < '" + requests.string() + "' 2>/dev/null";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, read);
  // Waits for the command to end and returns its status in the form waitpid uses, hence the macros
  // below.
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(requests);
  return run;
}

// A request is a URL string or a pair of URL and base, where null means no base. For "../c d" on
// /a/b, the base loses b, then ".." removes a, which leaves /c%20d.
TEST(UrlParseTool, AnswersEveryLineWithComponentsOrFailure) {
  const ToolRun run = run_tool(
      "\"HTTP://User:Pw@Example.COM:8080/a/../b?q#f\"\n"
      "[\"../c d\", \"http://h/a/b\"]\n"
      "[\"x\", null]\n"
      "[\"x\", \"not a base\"]\n"
      "\"http://h/\\u00e9\\\"\"\n");
  // URLs that fail to parse leave the exit code at 0.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "{\"href\":\"http://User:Pw@example.com:8080/b?q#f\",\"protocol\":\"http:\","
            "\"username\":\"User\",\"password\":\"Pw\",\"host\":\"example.com:8080\","
            "\"hostname\":\"example.com\",\"port\":\"8080\",\"pathname\":\"/b\","
            "\"search\":\"?q\",\"hash\":\"#f\",\"origin\":\"http://example.com:8080\"}\n"
            "{\"href\":\"http://h/c%20d\",\"protocol\":\"http:\",\"username\":\"\","
            "\"password\":\"\",\"host\":\"h\",\"hostname\":\"h\",\"port\":\"\","
            "\"pathname\":\"/c%20d\",\"search\":\"\",\"hash\":\"\",\"origin\":\"http://h\"}\n"
            "{\"failure\":true}\n"
            "{\"failure\":true}\n"
            "{\"href\":\"http://h/%C3%A9%22\",\"protocol\":\"http:\",\"username\":\"\","
            "\"password\":\"\",\"host\":\"h\",\"hostname\":\"h\",\"port\":\"\","
            "\"pathname\":\"/%C3%A9%22\",\"search\":\"\",\"hash\":\"\",\"origin\":\"http://h\"}\n");
}

TEST(UrlParseTool, KeepsOneAnswerPerLineThroughMalformedLines) {
  const ToolRun run = run_tool("42\n[\"a\", \"b\", \"c\"]\n\"http://h\"\n{\"input\": \"x\"}\n");
  // Requests of the wrong shape, unlike bad URLs, make the exit code 1, yet they too get an
  // answer, so four lines in give four lines out.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            "{\"failure\":true}\n{\"failure\":true}\n"
            "{\"href\":\"http://h/\",\"protocol\":\"http:\",\"username\":\"\",\"password\":\"\","
            "\"host\":\"h\",\"hostname\":\"h\",\"port\":\"\",\"pathname\":\"/\",\"search\":\"\","
            "\"hash\":\"\",\"origin\":\"http://h\"}\n"
            "{\"failure\":true}\n");
}

}  // namespace
