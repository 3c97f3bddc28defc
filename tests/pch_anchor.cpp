// The window suites' precompiled headers are made with this empty source.
