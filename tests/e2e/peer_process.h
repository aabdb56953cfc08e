// peer_process.h -- another process of the end-to-end tests, connected through the
// Driver Manager on its own.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

// Another process connected through the Driver Manager, with a dynamic cursor under
// row versions (rowver_peer.cpp), spoken to one command a line.
class Peer {
 public:
  explicit Peer(const std::string& connect, const std::string& table) {
    // A peer that died answers "gone" instead of ending this process.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, in[0], 0);
    posix_spawn_file_actions_adddup2(&io, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&io, fd);
    char* argv[] = {const_cast<char*>(KES_ROWVER_PEER), const_cast<char*>(connect.c_str()),
                    const_cast<char*>(table.c_str()), nullptr};
    if (posix_spawn(&pid_, KES_ROWVER_PEER, &io, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&io);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Peer() {
    close(to_);
    close(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The peer's answer to one command, or "gone".
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (pid_ <= 0 || write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return "gone";
    std::string answer;
    char c = 0;
    while (read(from_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  pid_t Pid() const { return pid_; }
  // Ends the peer as a crash would, whatever it holds.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};
