// Named notifications inside the platform layer: one object announces a
// change ("KeluRecordingChanged" when a recording starts or stops) and
// whoever watches it reacts, without either knowing the other. Observers
// are called on the UI thread, in the order they were added, from inside
// the post.
#pragma once

extern "C" {

using KeluNotificationObserver = void (*)(void* context);

// Adds `observer` with `context` for notifications called `name`; the pair
// is added once however often it is asked for.
void kelu_notification_observe(const char* name, void* context, KeluNotificationObserver observer);
// Removes every observation of `context` for `name` (every name when `name`
// is null). An observer removed while a post runs is not called afterwards.
void kelu_notification_forget(const char* name, void* context);
// Calls every observer of `name`.
void kelu_notification_post(const char* name);
}
