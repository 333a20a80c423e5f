"""Windows of the framework layer (kestrel) through the demo program: queries awaited from runtime tasks, requests
posted in order, the monitor list, and windows created, closed and used after closing."""
import pytest

from harness_bridge import invoke, invoke_ok
from test_framework_ipc import DEMO, wait_until

SCREEN = {"x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 1.0}


@pytest.fixture
def demo(app_factory):
    return app_factory(binary=DEMO)


def query(d, label=None):
    return invoke_ok(d, "window_query", {} if label is None else {"label": label})


def request(d, action, value=None, label="main"):
    return invoke(d, "window_request", {"label": label, "action": action, "value": value})


def test_queries_awaited_from_a_task_answer(demo):
    state = wait_until(lambda: (lambda s: s if s["visible"] else None)(query(demo.driver)), what="a visible window")
    assert state["label"] == "main" and state["fullscreen"] is False and state["scale"] == 1.0
    # 900x700 inside, plus whatever frame the window manager adds; centred on the one screen.
    assert 900 <= state["width"] <= 960 and 700 <= state["height"] <= 760, state
    assert abs(state["x"] + state["width"] / 2 - 960) <= 40 and abs(state["y"] + state["height"] / 2 - 540) <= 40, state
    assert {k: state["monitor"][k] for k in SCREEN} == SCREEN
    monitors = invoke_ok(demo.driver, "monitors")
    assert [{k: m[k] for k in SCREEN} for m in monitors["all"]] == [SCREEN]
    assert {k: monitors["primary"][k] for k in SCREEN} == SCREEN


def test_requests_are_carried_out_in_order(demo):
    d = demo.driver
    wait_until(lambda: query(d)["visible"], what="a visible window")
    # Posted without waiting; the last of each kind wins because they run in call order.
    for action, value in [("set_size", [500, 400]), ("set_size", [640, 480]),
                          ("set_position", [10, 10]), ("set_position", [200, 150]),
                          ("set_decorations", False), ("set_always_on_top", True),
                          ("set_minimizable", False), ("set_closable", False), ("set_closable", True),
                          ("show", None), ("set_focus", None)]:
        assert request(d, action, value) == {"ok": None}, action
    placed = wait_until(lambda: (lambda s: s if (s["width"], s["height"], s["x"], s["y"]) == (640, 480, 200, 150)
                                 else None)(query(d)), what="size 640x480 at 200,150 without decorations")
    assert placed["fullscreen"] is False
    assert request(d, "set_fullscreen", True) == {"ok": None}
    full = wait_until(lambda: (lambda s: s if s["fullscreen"] else None)(query(d)), what="full screen")
    assert (full["width"], full["height"]) == (1920, 1080)
    assert request(d, "set_fullscreen", False) == {"ok": None}
    wait_until(lambda: not query(d)["fullscreen"], what="full screen left")
    assert request(d, "wobble") == {"err": "unknown action wobble"}


def test_created_windows_are_found_and_closed(demo):
    d = demo.driver
    assert invoke_ok(d, "create_window", {"label": "second"}) == "second"
    second = wait_until(lambda: (lambda s: s if s["visible"] else None)(query(d, "second")), what="the second window")
    assert 400 <= second["width"] <= 460 and 300 <= second["height"] <= 360, second
    assert invoke(d, "create_window", {"label": "second"}) == {"err": "a window labelled `second` already exists"}
    assert invoke_ok(d, "close_window", {"label": "second"}) is None
    wait_until(lambda: invoke(d, "window_query", {"label": "second"}) == {"err": "no window second"},
               what="the second window gone")
    # The main window is untouched, and a label can be used again once its window is gone.
    assert query(d)["visible"] is True
    assert invoke_ok(d, "create_window", {"label": "second"}) == "second"


def test_a_window_used_after_it_closed_answers_an_error(demo):
    d = demo.driver
    invoke_ok(d, "create_window", {"label": "short-lived"})
    wait_until(lambda: query(d, "short-lived")["visible"], what="the window")
    assert invoke_ok(d, "close_then_use", {"label": "short-lived"}) == {
        "gone": True, "request": "window is closed", "query": "window is closed"}
    assert demo.alive()
    assert invoke_ok(d, "echo", {"still": "answering"}) == {"still": "answering"}


def test_closing_the_last_window_ends_the_program(demo):
    d = demo.driver
    try:
        invoke(d, "close_window", {"label": "main"}, timeout=10)
    except Exception:  # the session's view may go before the answer comes back
        pass
    demo.wait_for_log(r"\[Demo\] exiting with status 0\n", timeout=20)
    wait_until(lambda: not demo.alive(), what="the program's exit")
