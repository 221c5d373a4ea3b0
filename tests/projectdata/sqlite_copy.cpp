// Stands in for a Qt SQLite driver built with a SQLite of its own that it exports: the same
// name as the linked SQLite's entry, another function.
extern "C" {

__attribute__((visibility("default"))) int sqlite3_busy_handler(void *, int (*)(void *, int), void *) { return 0; }

__attribute__((visibility("default"))) int sqlite_copy_marker() { return 1; }
}
