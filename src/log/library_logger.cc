/*
 * Hands client libraries a structured logger over a process logger clone.
 */
#include "log/library_logger.h"

namespace addon::log {

StructuredLogger GetLibraryLogger() { return StructuredLogger(LibrarySink(ProcessLogger().Clone().WithCallDepth(2))); }

}  // namespace addon::log
