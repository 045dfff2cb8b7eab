// The ink phase's pure rules (in progress).
