#pragma once

// Engine symbols stay visible to both the host and the library, even where
// those are built with hidden visibility.
#define ORVINA_ENGINE_API __attribute__((visibility("default")))
