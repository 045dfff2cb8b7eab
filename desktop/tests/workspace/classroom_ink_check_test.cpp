// The classroom check's ink phase (in progress).
