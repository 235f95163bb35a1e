// The plug-in library is the core library linked whole; this unit only gives the shared
// library a source of its own.
