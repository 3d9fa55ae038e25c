#pragma once
// bench_arrangements --scaling: vesmora-cli itself on one CPU and on several.

/// Runs the comparison the arguments describe (see arrangement_scaling.cpp); returns the
/// process's exit status, 1 when two outputs differed or a run failed.
int Scaling(int argc, char** argv);
