// The operating-system functions of os, from a script in an actor context.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include "support/actor_context.h"

namespace {

// Children of this process that have ended but were never waited for.
int zombie_children() {
  int zombies = 0;
  // A null proc skips both the loop and closedir, so an unreadable /proc counts as no zombies.
  DIR *proc = opendir("/proc");
  for (dirent *e; proc && (e = readdir(proc));) {
    // The "." entry opens the system-wide /proc/stat, whose third field is a number, so the state
    // test below drops it. Entries with no such file fail to read and are passed over.
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string pid, name, state, ppid;
    if (!(stat >> pid >> name >> state >> ppid)) continue;
    if (state == "Z" && std::stoi(ppid) == getpid()) zombies++;
  }
  if (proc) closedir(proc);
  return zombies;
}

TEST(OsSystem, ConstantAnswers) {
  actor_context ac;
  // join writes undefined as empty text, which is why the last two answers leave nothing between
  // the bars. The next check tells undefined apart from null or an empty string.
  EXPECT_EQ(ac.run("[os.platform(), os.freemem(), os.mallinfo(), os.battery_voltage()].join('|')"), "Linux|0||");
  EXPECT_EQ(ac.run("typeof os.mallinfo() + ' ' + typeof os.battery_voltage()"), "undefined undefined");
  EXPECT_EQ(ac.run("os.totalmem() > 0 && Number.isInteger(os.totalmem())"), "true");
  EXPECT_EQ(ac.run("typeof os.hostname() + typeof os.version() + typeof os.arch()"), "stringstringstring");
}

TEST(OsSystem, KillRefusesUnknownSignalNames) {
  actor_context ac;
  // If a name were accepted the script would answer 'raised' and the comparison would fail. The
  // empty name leaves two spaces in a row in the message.
  for (const char *name : {"SIGHUP", "sigterm", "", "SIGKILL"}) {
    std::string code = std::string("try { os.kill('") + name + "'); 'raised' } catch (e) { e.name + ': ' + e.message }";
    EXPECT_EQ(ac.run(code.c_str()), std::string("ReferenceError: string ") + name + " is not a valid signal");
  }
}

TEST(OsSystem, SleepOfNothingReturnsAtOnce) {
  actor_context ac;
  auto start = std::chrono::steady_clock::now();
  // The missing argument arrives as undefined, which converts to NaN. The five calls share one
  // bound of 0.05 s.
  EXPECT_EQ(ac.run("os.sleep(-1); os.sleep(NaN); os.sleep(0); os.sleep(-Infinity); os.sleep(); 'slept'"), "slept");
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.05);
  start = std::chrono::steady_clock::now();
  ac.run("os.sleep(0.05)");
  // Five milliseconds of slack below the 0.05 s asked for. No upper bound is set, since a busy
  // machine may wake the thread late.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.045);
}

TEST(OsSystem, CreatedProcessesAreReaped) {
  actor_context ac;
  for (int i = 0; i < 5; i++) EXPECT_EQ(ac.run("os.createprocess(['true'])"), "undefined");
  // Children end and are reaped in their own time, so the count is polled every 20 ms for up to
  // five seconds.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (zombie_children() > 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(zombie_children(), 0);
  EXPECT_EQ(ac.run("try { os.createprocess(['/nonexistent/program']); 'made' } catch (e) { e.name }"),
            "ReferenceError");
  EXPECT_EQ(ac.run("try { os.createprocess([]); 'made' } catch (e) { e.name }"), "ReferenceError");
}

TEST(OsSystem, EnvironmentAndShell) {
  actor_context ac;
  setenv("VANTREL_TEST_VALUE", "seven", 1);
  EXPECT_EQ(ac.run("os.env('VANTREL_TEST_VALUE')"), "seven");
  EXPECT_EQ(ac.run("os.env('VANTREL_TEST_NOT_SET') === undefined"), "true");
  // The result is the raw wait status, with the exit code in the second byte: 3 << 8 is 768.
  EXPECT_EQ(ac.run("os.system('exit 3')"), std::to_string(3 << 8));
}

TEST(OsSystem, UsageRecordKeysInOrder) {
  actor_context ac;
  EXPECT_EQ(ac.run("Object.keys(os.rusage()).join()"),
            "ru_maxrss,ru_ixrss,ru_idrss,ru_isrss,ru_minflt,ru_majflt,ru_nswap,ru_inblock,ru_oublock,"
            "ru_msgsnd,ru_msgrcv,ru_nsignals,ru_nvcsw,ru_nivcsw");
}

TEST(OsSystem, TraceIsAProcessWideHiddenFlag) {
  actor_context ac;
  EXPECT_EQ(ac.run("var d = Object.getOwnPropertyDescriptor(os, 'trace'); [d.enumerable, d.configurable].join()"),
            "false,true");
  EXPECT_EQ(ac.run("os.trace = 'yes'; os.trace"), "true");
  actor_context other;
  EXPECT_EQ(other.run("os.trace"), "true") << "one flag for the process";
  // Also leaves the flag off for later tests in the same process.
  EXPECT_EQ(other.run("os.trace = 0; os.trace"), "false");
}

TEST(OsSystem, ListOrderAndLengths) {
  actor_context ac;
  // getOwnPropertyNames also lists properties that are not enumerable, such as trace, which
  // Object.keys would leave out.
  EXPECT_EQ(ac.run("Object.getOwnPropertyNames(os).join()"),
            "make_transform,clean_transforms,platform,arch,totalmem,freemem,hostname,version,trace,kill,exit,now,"
            "openurl,sleep,battery_pct,battery_voltage,battery_seconds,power_state,rusage,mallinfo,env,system,"
            "createprocess,on,createactor,mailbox_push,mailbox_exist,delay,removetimer,register_actor,unneeded,"
            "destroy,ioactor");
  EXPECT_EQ(ac.run("[os.kill.length, os.exit.length, os.sleep.length, os.createprocess.length, os.now.length].join()"),
            "1,1,1,0,0");
}

}  // namespace
