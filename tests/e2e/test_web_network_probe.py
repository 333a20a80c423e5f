"""The network monitor's connection-quality probe in the application's webview, under the shipped program's
policy: the very module of web/src, compiled on the spot, since no page of the embedded interface imports it yet.
The probe fetches an inline image, so an online connection must grade by its time and never read as poor."""
import subprocess
import time
from pathlib import Path

import pytest

WEB = Path(__file__).resolve().parents[2] / "web"
MODULE = WEB / "src" / "services" / "NetworkMonitorService.ts"


def compiled_monitor() -> str:
    esbuild = WEB / "node_modules" / ".bin" / "esbuild"
    if not esbuild.exists():
        pytest.skip("web/node_modules is not installed (run scripts/setup.sh)")
    out = subprocess.run([str(esbuild), str(MODULE), "--bundle", "--format=iife", "--global-name=TalvoroNetwork",
                          "--target=es2020"], capture_output=True, text=True, timeout=60, check=True)
    return out.stdout


def test_an_online_minute_grades_the_connection_by_time_not_poor(app):
    d = app.driver
    d.set_script_timeout(30)
    d.execute_script(compiled_monitor() + "\nwindow.TalvoroNetwork = TalvoroNetwork;")
    online = d.execute_script("return navigator.onLine;")
    if not online:
        pytest.skip("the webview reports no network in this desktop, so the probe never runs")

    single = d.execute_async_script("""
        const done = arguments[0];
        const seen = [];
        document.addEventListener('securitypolicyviolation', (e) => seen.push([e.violatedDirective, e.blockedURI]));
        const monitor = new window.TalvoroNetwork.NetworkMonitorService();
        const grades = [];
        monitor.onStatusChange((s) => grades.push(s.connectionQuality));
        window.__probe = {monitor, grades, seen, started: Date.now()};
        monitor.checkConnectionQuality().then((grade) => {
            monitor.startMonitoring();
            done(grade);
        });
    """)
    assert single in ("excellent", "good")

    time.sleep(62)  # two periodic probes, at 30 s and 60 s
    got = d.execute_script("""
        const p = window.__probe;
        const status = p.monitor.getStatus();
        p.monitor.stopMonitoring();
        return {status, grades: p.grades, seen: p.seen, started: p.started};
    """)
    status = got["status"]
    assert status["isOnline"] is True
    assert status["connectionQuality"] in ("excellent", "good"), got
    assert "poor" not in got["grades"], got
    assert status["lastCheck"] >= got["started"] + 59_000, "the periodic probe did not run"
    assert got["seen"] == [], got["seen"]
