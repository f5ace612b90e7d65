#pragma once
// The toolkit's own declarations of the window types the GTK back end hands
// out, so its headers do not pull the toolkit's headers into every file that
// includes them.

typedef struct _GtkWindow GtkWindow;          // NOLINT(modernize-use-using,bugprone-reserved-identifier)
typedef struct _WebKitWebView WebKitWebView;  // NOLINT(modernize-use-using,bugprone-reserved-identifier)
