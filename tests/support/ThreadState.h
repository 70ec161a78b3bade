#pragma once
// What another thread of the test is doing, read from the kernel: a test waits for a
// thread to sleep to know that it has reached the blocking call the test means to wake or
// interrupt.

// The calling thread's kernel id.
int ThisThreadId();
// Whether thread Tid of this process sleeps.
bool ThreadSleeps(int Tid);
// The same, in a system call other than a futex (a lock or a condition variable): in a
// poll, a connect, a read.
bool ThreadWaitsInTheKernel(int Tid);
