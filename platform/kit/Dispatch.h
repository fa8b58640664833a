#pragma once
// Where blocks run: the main thread (XMain), background threads (Queue), and a
// bounded wait for a block (TimeOut).

#include <functional>

namespace XMain {

using Block = std::function<void()>;
// Posts a block to the main thread. The desktop app installs an executor that
// posts to Qt's GUI thread; without one, blocks queue for the headless run loop.
using Executor = std::function<void(Block)>;
void setExecutor(Executor executor);  // empty executor restores the headless loop

// async false runs the block before returning (at once when called on the main thread).
// From another thread it waits until the main thread has run it, and passes on what the
// block threw; if nobody ever runs the main loop that wait never ends. While no thread
// has been marked main and no executor is installed, the block runs on the caller.
// An app that installs an executor marks its GUI thread with markCurrentThreadAsMain().
void execute(bool async, Block block);
// Runs the block on the main thread after the given number of seconds.
void execute(double afterSeconds, Block block);

// The headless run loop. The thread that calls runLoop() or processPending() is the main thread.
void markCurrentThreadAsMain();
bool isMainThread();
// Runs posted blocks until quit() is called.
void runLoop();
void quit();  // ends the running loop, or the next one when none runs yet
// Runs the blocks that are due, waiting up to timeoutSeconds for the first; returns how many ran.
// Blocks posted while it runs them wait for the next call. A block that throws is logged.
int processPending(double timeoutSeconds = 0);

}  // namespace XMain

namespace Queue {
// Runs a block on a background thread. fast is a priority hint (true: user-interactive work).
// The pool grows while every thread is busy (blocks may wait), up to a cap; beyond it
// blocks wait their turn. Idle threads end after a while. Throws (std::system_error) when
// no thread can be started and the pool has none left to run the block.
void execute(bool fast, std::function<void()> block);
// Runs a block that nobody waits for right now (a strip's pictures and sound) on a thread
// of lower scheduling priority, so that it never delays playback, the picture under the
// pointer or an analysis when the cores are busy.
void executeUtility(std::function<void()> block);
}  // namespace Queue

namespace TimeOut {
// Runs the block on a background thread and returns when it ends or when the time is
// up, whichever comes first; the block then goes on to its end on its own. Anything the
// block uses must therefore be owned by the block. Returns true when the block ended.
bool execute(double withSeconds, std::function<void()> block);
}  // namespace TimeOut
