// A tiny WebKitGTK program that behaves like the app towards WebKitWebDriver, used only by the harness self-test
// to check the end-to-end fixtures. Its page bridge follows the app's contract:
//   window.talvoro.invoke(command, args) -> Promise (resolves with the answer, rejects with a plain string)
//   window.talvoro.listen(event, handler) -> Promise<unlisten function>
// Commands: "echo" answers its args, "fail" rejects with args.message, "emit" sends args.payload as event
// args.event, "print" writes args.text to stdout.
// With --list-monitors it only prints the monitors GDK sees, one "x y width height" line each, and exits.
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *bridge_source =
    "(() => {\n"
    "  const listeners = new Map();\n"
    "  const post = (cmd, args) => window.webkit.messageHandlers.talvoro.postMessage(\n"
    "      {cmd: cmd, args: args === undefined ? null : args});\n"
    "  window.talvoro = {\n"
    "    invoke: (cmd, args) => post(cmd, args).then(r => r.ok ? r.value : Promise.reject(r.error)),\n"
    "    listen: (event, handler) => {\n"
    "      if (!listeners.has(event)) listeners.set(event, new Set());\n"
    "      listeners.get(event).add(handler);\n"
    "      return Promise.resolve(() => listeners.get(event).delete(handler));\n"
    "    },\n"
    "  };\n"
    "  window.__standin_dispatch = (event, text) => {\n"
    "    const payload = JSON.parse(text);\n"
    "    for (const h of listeners.get(event) || []) h(payload);\n"
    "  };\n"
    "})();\n";

static WebKitWebView *main_view;

static JSCValue *answer(JSCContext *ctx, gboolean ok, JSCValue *value, const char *error) {
    JSCValue *obj = jsc_value_new_object(ctx, NULL, NULL);
    JSCValue *flag = jsc_value_new_boolean(ctx, ok);
    jsc_value_object_set_property(obj, "ok", flag);
    g_object_unref(flag);
    if (ok) {
        jsc_value_object_set_property(obj, "value", value);
    } else {
        JSCValue *text = jsc_value_new_string(ctx, error);
        jsc_value_object_set_property(obj, "error", text);
        g_object_unref(text);
    }
    return obj;
}

static char *string_property(JSCValue *obj, const char *name) {
    JSCValue *v = jsc_value_object_get_property(obj, name);
    char *s = jsc_value_is_string(v) ? jsc_value_to_string(v) : NULL;
    g_object_unref(v);
    return s;
}

static gboolean on_message(WebKitUserContentManager *manager, JSCValue *message, WebKitScriptMessageReply *reply,
                           gpointer user_data) {
    (void)manager;
    (void)user_data;
    JSCContext *ctx = jsc_value_get_context(message);
    char *cmd = string_property(message, "cmd");
    JSCValue *args = jsc_value_object_get_property(message, "args");
    JSCValue *result;
    if (cmd && strcmp(cmd, "echo") == 0) {
        result = answer(ctx, TRUE, args, NULL);
    } else if (cmd && strcmp(cmd, "fail") == 0) {
        char *text = jsc_value_is_object(args) ? string_property(args, "message") : NULL;
        result = answer(ctx, FALSE, NULL, text ? text : "failed");
        g_free(text);
    } else if (cmd && strcmp(cmd, "print") == 0) {
        char *text = jsc_value_is_object(args) ? string_property(args, "text") : NULL;
        printf("%s\n", text ? text : "");
        fflush(stdout);
        g_free(text);
        result = answer(ctx, TRUE, args, NULL);
    } else if (cmd && strcmp(cmd, "emit") == 0 && jsc_value_is_object(args)) {
        char *event = string_property(args, "event");
        JSCValue *payload = jsc_value_object_get_property(args, "payload");
        char *json = jsc_value_to_json(payload, 0);
        GVariantDict dict;
        g_variant_dict_init(&dict, NULL);
        g_variant_dict_insert(&dict, "event", "s", event ? event : "");
        g_variant_dict_insert(&dict, "text", "s", json ? json : "null");
        webkit_web_view_call_async_javascript_function(main_view, "window.__standin_dispatch(event, text)", -1,
                                                       g_variant_dict_end(&dict), NULL, NULL, NULL, NULL, NULL);
        g_free(json);
        g_object_unref(payload);
        g_free(event);
        JSCValue *null_value = jsc_value_new_null(ctx);
        result = answer(ctx, TRUE, null_value, NULL);
        g_object_unref(null_value);
    } else {
        char *text = g_strdup_printf("unknown command: %s", cmd ? cmd : "(none)");
        result = answer(ctx, FALSE, NULL, text);
        g_free(text);
    }
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    g_object_unref(args);
    g_free(cmd);
    return TRUE;
}

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer user_data) {
    (void)session;
    (void)user_data;
    return main_view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer user_data) {
    (void)context;
    (void)user_data;
    WebKitApplicationInfo *info = webkit_application_info_new();
    webkit_application_info_set_name(info, "webview-standin");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static int list_monitors(void) {
    GdkDisplay *display = gdk_display_get_default();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; i++) {
        GdkRectangle r;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
        printf("%d %d %d %d\n", r.x, r.y, r.width, r.height);
    }
    return n > 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    gboolean automation = FALSE, monitors = FALSE;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--automation") == 0) automation = TRUE;
        if (strcmp(argv[i], "--list-monitors") == 0) monitors = TRUE;
    }
    gtk_init(&argc, &argv);
    if (monitors) return list_monitors();

    WebKitWebContext *context = webkit_web_context_get_default();
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
    }
    WebKitUserContentManager *manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "talvoro", NULL);
    g_signal_connect(manager, "script-message-with-reply-received::talvoro", G_CALLBACK(on_message), NULL);
    WebKitUserScript *script = webkit_user_script_new(bridge_source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);

    main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             manager, "is-controlled-by-automation", automation, NULL));
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "webview-standin");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect_swapped(main_view, "close", G_CALLBACK(gtk_widget_destroy), window);
    webkit_web_view_load_html(main_view, "<html><head><title>standin</title></head><body>standin</body></html>",
                              "http://standin.invalid/");
    gtk_widget_show_all(window);
    printf("standin ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}
