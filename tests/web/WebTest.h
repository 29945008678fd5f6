#ifndef VANTREL_TESTS_WEB_WEBTEST_H
#define VANTREL_TESTS_WEB_WEBTEST_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include "base/cpStringArray.h"
#include "db/DBSession.h"
#include "records/LoginState.h"
#include "tests/web/PageCapture.h"
#include "web/CgiEnv.h"
#include "web/CgiPost.h"
#include "web/Pages.h"

// What body writes to standard output, run in a child process so that state
// kept once per process (the HTTP header flag, gCgiPost, gUserSettings) starts
// fresh and does not leak into other tests. The child is bounded by an alarm.
inline std::string StdoutOfChild(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe failed>";
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    body();
    fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 3 : 0);
  }
  close(fds[1]);
  std::string out;
  char block[4096];
  ssize_t got;
  while ((got = read(fds[0], block, sizeof block)) > 0) out.append(block, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  CapturePageText(out);
  return out;
}

// Compares text with the golden file tests/data/web/<name>. With
// VANTREL_WRITE_GOLDEN set in the environment the file is written instead, to
// be read over before it is committed.
inline void ExpectGolden(const std::string& name, const std::string& text) {
  std::string path = std::string(VANTREL_TEST_DATA) + "/web/" + name;
  if (getenv("VANTREL_WRITE_GOLDEN") != nullptr) {
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    return;
  }
  std::string golden;
  FILE* file = fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr) << path;
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) golden.append(block, got);
  fclose(file);
  EXPECT_EQ(golden, text) << name;
}

// Fills env from NAME=value lines as the web server would hand them over.
inline bool ParseEnvironment(CgiEnv& env, std::initializer_list<const char*> lines) {
  cpStringArray items;
  for (const char* line : lines) items.PushCopy(line);
  return env.Parse(items);
}

// Cells of the test's own markup literals.
template <size_t... N>
MarkupCells Cells(const char (&... cells)[N]) {
  return MarkupCells{Markup(cells)...};
}
// Cells of text, escaped as a page's text would be.
inline MarkupCells Cells(std::initializer_list<const char*> texts) {
  MarkupCells markup;
  for (const char* text : texts) markup.push_back(Markup() + text);
  return markup;
}

// What a page function showed: the scripts linked into the head, the body,
// where Return() would lead and the user's settings afterwards.
struct RenderedPage {
  std::string tabTitle;
  std::string head;
  std::string body;
  std::string returnURL;
  std::string settings;
};

// Runs fill on a page of this request (query, POST body and the user's stored
// settings) in a child process; the page's template shows the head's script
// links and the body only.
inline RenderedPage RenderInChild(const std::string& query, const std::string& post, const std::string& settings,
                                  const std::function<void(Pages&)>& fill) {
  std::string out = StdoutOfChild([&] {
    DatabaseChildFinish();
    ParseEnvironment(gCgiEnv, {("QUERY_STRING=" + query).c_str()});
    gCgiPost.ParseString(post);
    gUserSettings.ReadConfigFileString(settings);
    char path[] = "/tmp/vantrel-page.XXXXXX";
    int fd = mkstemp(path);
    const std::string frame = "<!--TABTITLE-->\x01<!--SCRIPTEXTRA-->\x01<!--CONTENT-->";
    if (fd < 0 || write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return;
    close(fd);
    std::ostringstream page;
    std::string returnURL;
    {
      Pages shown(CgiRequest(), path, &page);
      fill(shown);
      returnURL = shown.ReturnURL().Html();
    }
    unlink(path);
    std::string text = page.str();
    std::string stored;
    gUserSettings.WriteConfigToString(stored);
    printf("%s\x01%s\x01%s", text.substr(text.find("\n\n") + 2).c_str(), returnURL.c_str(), stored.c_str());
  });
  std::string parts[5];
  size_t from = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = out.find('\x01', from);
    if (end == std::string::npos) return {"<no page>", "", out, "", ""};
    parts[i] = out.substr(from, end - from);
    from = end + 1;
  }
  parts[4] = out.substr(from);
  return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

#endif
