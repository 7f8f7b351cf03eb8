#pragma once

// The runs' sizes and paces, which bench_window states in its goals and
// window_probe keeps to, on the program's side and on its floor's alike.

// A run of this many sites, one every kRunPaceMs.
constexpr int kRunSites = 1000;
constexpr int kRunPaceMs = 100;

// The cpu mode's pace and the sites it measures at that pace: the pace at
// which the program and its floor both keep up with their rows at 30,000
// (at kRunPaceMs the floor falls seconds behind there, and a view behind its
// file takes the rows in batches, at another cost per row).
constexpr int kCpuPaceMs = 1000;
constexpr int kCpuSites = 40;
