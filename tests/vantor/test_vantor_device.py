"""Device and client bindings over simulated second-generation devices."""

from __future__ import annotations

import os
import time
from pathlib import Path

import pytest

import tesri.sdk
import vandra_sim
from tesri import vantor

from support import wait_until
from vantor_helpers import OTHER_SERIAL, SERIAL, calls_of


def stream_to_loopback(device: vantor.Device) -> None:
    """Points the device's streaming at a closed loopback port, so no test reaches the network."""
    config = vantor.HttpStreamingConfig()
    config.advanced_config.endpoint.url = "http://127.0.0.1:9"
    device.set_streaming_config(config)


def record(device: vantor.Device, seconds: float = 0.05) -> str:
    name = device.start_recording()
    time.sleep(seconds)  # recorded length only; nothing is asserted on timing
    device.stop_recording()
    return name


# --- client -------------------------------------------------------------------------------------


@pytest.mark.parametrize("method", ["connect", "authenticate"])
def test_default_target_is_empty(gen2_sim, client, method: str) -> None:
    gen2_sim.add_device(SERIAL)
    getattr(client, method)()
    assert calls_of(method)[-1][2] == ["", ""]


@pytest.mark.parametrize("target", [vantor.DeviceTarget(serial=OTHER_SERIAL), vantor.DeviceTarget("10.0.0.9", ""),
                                    vantor.DeviceTarget(ip="10.0.0.9", serial=OTHER_SERIAL)])
def test_connect_by_target(gen2_sim, client, target: vantor.DeviceTarget) -> None:
    gen2_sim.add_device(SERIAL, ip="10.0.0.1")
    gen2_sim.add_device(OTHER_SERIAL, ip="10.0.0.9")
    assert client.connect(target=target).serial() == OTHER_SERIAL


def test_empty_target_picks_first_device(gen2_sim, client) -> None:
    gen2_sim.add_device(SERIAL)
    gen2_sim.add_device(OTHER_SERIAL)
    assert client.connect().serial() == SERIAL
    assert client.authenticate() == f"token-{SERIAL}"


@pytest.mark.parametrize("method", ["connect", "authenticate"])
def test_unknown_target_is_an_error(gen2_sim, client, method: str) -> None:
    gen2_sim.add_device(SERIAL)
    with pytest.raises(RuntimeError, match=r"^\(\d+\) no device matches"):
        getattr(client, method)(vantor.DeviceTarget(serial="nope"))


def test_active_connections_share_objects(gen2_sim, client) -> None:
    assert client.active_connections() == []
    gen2_sim.add_device(SERIAL)
    device = client.connect()
    again = client.connect(vantor.DeviceTarget(serial=SERIAL))
    assert again is device
    assert client.active_connections() == [device]
    assert client.active_connections()[0] is device
    assert client.is_connected(device=device)


def test_disconnect_and_disconnect_all(gen2_sim, client) -> None:
    gen2_sim.add_device(SERIAL)
    gen2_sim.add_device(OTHER_SERIAL)
    first = client.connect(vantor.DeviceTarget(serial=SERIAL))
    second = client.connect(vantor.DeviceTarget(serial=OTHER_SERIAL))
    client.disconnect(first)
    assert not client.is_connected(first) and client.is_connected(second)
    with pytest.raises(RuntimeError, match=r"^\(-2\) "):
        first.serial()
    client.disconnect_all()
    assert client.active_connections() == []


def test_usb_listings(gen2_sim, client) -> None:
    gen2_sim.add_device(SERIAL, ip="192.168.42.1")
    gen2_sim.add_device(OTHER_SERIAL, usb=False)
    gen2_sim.add_device("SIM2-C")
    assert client.usb_devices() == [SERIAL, "SIM2-C"]
    targets = client.usb_network_devices()
    assert [(t.ip, t.serial) for t in targets] == [("192.168.42.1", SERIAL)]


def test_client_settings_reach_library(client) -> None:
    config = vantor.DeviceClientConfig()
    config.adb_path = "/opt/adb"
    config.reconnection_attempts = 7
    client.set_client_config(config=config)
    client.set_recording_manager_tls(enable_tls=True)
    assert calls_of("set_client_config")[-1][2] == ["/opt/adb", "7", "false"]
    assert calls_of("set_recording_manager_tls")[-1][2] == ["true"]


def test_device_has_no_constructor() -> None:
    with pytest.raises(TypeError):
        vantor.Device()


# --- errors ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("code, message, text", [
    (-2, "connection lost", "(-2) connection lost"),
    (-1, "", "(-1) "),
    (0, "", "(0) "),
    (806, "list failed", "(806) list failed"),
    (-2147483648, "min", "(-2147483648) min"),
])
def test_error_results_become_runtime_errors(gen2_sim, device, code: int, message: str, text: str) -> None:
    gen2_sim.inject_error("list_recordings", code, message)
    with pytest.raises(RuntimeError) as raised:
        device.list_recordings()
    assert str(raised.value) == text
    assert device.list_recordings() == []  # the error was used up


@pytest.mark.parametrize("operation, call", [
    ("status", lambda d: d.status()),
    ("serial", lambda d: d.serial()),
    ("recording_info", lambda d: d.recording_info("x")),
    ("render_tts", lambda d: d.render_tts("hi")),
    ("usb_devices", None),
])
def test_injected_errors_per_operation(gen2_sim, client, device, operation: str, call) -> None:
    gen2_sim.inject_error(operation, -7, "injected")
    with pytest.raises(RuntimeError, match=r"^\(-7\) injected$"):
        call(device) if call else client.usb_devices()


# --- device ---------------------------------------------------------------------------------------


def test_status_is_first_generation_record(gen2_sim, device) -> None:
    gen2_sim.configure(SERIAL, battery_level=42, wifi_ssid="lab")
    status = device.status()
    assert isinstance(status, tesri.sdk.DeviceStatus)
    assert (status.battery_level, status.wifi_ssid) == (42, "lab")
    assert device.serial() == SERIAL
    assert device.connection_id()


@pytest.mark.parametrize("args, kwargs, expected", [((), {}, "false"), ((True,), {}, "true"),
                                                     ((), {"record": True}, "true")])
def test_start_streaming_record_flag(device, args: tuple, kwargs: dict, expected: str) -> None:
    stream_to_loopback(device)
    device.start_streaming(*args, **kwargs)
    assert calls_of("start_streaming")[-1][2] == [expected]
    assert device.is_streaming() is True
    device.stop_streaming()
    assert device.is_streaming() is False


def test_streaming_state_and_config(gen2_sim, device) -> None:
    config = vantor.HttpStreamingConfig()
    config.profile_name = "profile18"
    config.streaming_interface = vantor.StreamingInterface.WIFI_STA
    config.advanced_config.endpoint.url = "https://127.0.0.1:9"
    device.set_streaming_config(streaming_config=config)
    config.profile_name = "changed later"
    told = gen2_sim.device(SERIAL)["http_config"]
    assert (told["profile_name"], told["url"], told["verify_server_certificates"]) == (
        "profile18", "https://127.0.0.1:9", False)
    device.start_streaming()
    info = device.get_streaming_info()
    assert (info.is_streaming, info.profile_name, info.streaming_interface) == (True, "profile18", "WIFI_STA")
    assert info.start_time_ms > 0
    with pytest.raises(RuntimeError, match=r"^\(7\) "):
        device.start_streaming()
    device.stop_streaming()
    with pytest.raises(RuntimeError):
        device.stop_streaming()


def test_webrtc_config_reaches_device(gen2_sim, device) -> None:
    config = vantor.WebRtcStreamingConfig()
    config.room = "lab"
    config.turn_servers = [vantor.WebRtcTurnServer("turn:x", "u", "c")]
    device.set_webrtc_streaming_config(config)
    told = gen2_sim.device(SERIAL)["webrtc_config"]
    assert (told["room"], told["turn_servers"]) == ("lab", 1)


def test_certificates(gen2_sim, device) -> None:
    with pytest.raises(RuntimeError, match=r"^\(942\) "):
        device.uninstall_streaming_certs()
    device.install_streaming_certs()
    assert calls_of("install_streaming_certs")[-1][2] == []
    certs = vantor.StreamingCertsPem()
    certs.publisher_cert, certs.publisher_key, certs.cert_name = "CERT", "KEY", "lab"
    device.install_streaming_certs(streaming_certificates=certs)
    device.install_streaming_certs(certs)
    assert [call[2] for call in calls_of("install_streaming_certs")] == [[], ["lab"], ["lab"]]
    assert gen2_sim.device(SERIAL)["cert_name"] == "lab"
    device.uninstall_streaming_certs()
    with pytest.raises(TypeError):
        device.install_streaming_certs("not certs")


def test_tts_and_ntp(gen2_sim, device) -> None:
    device.render_tts(text="hello")
    assert gen2_sim.device(SERIAL)["tts_text"] == "hello"
    device.stop_tts()
    assert gen2_sim.device(SERIAL)["tts_active"] is False
    assert device.ntp_sync() is False
    device.set_ntp_sync(enabled=True)
    assert device.ntp_sync() is True


def test_profiles_come_in_key_order(gen2_sim, device) -> None:
    gen2_sim.configure(SERIAL, profiles={"zeta": ("h1", [("p1", "d", 1)]), "alpha": ("h2", []),
                                         "mid": ("h3", [("p2", "d", 2)])})
    profiles = device.device_profiles()
    assert list(profiles) == ["alpha", "mid", "zeta"]
    assert profiles["zeta"].profiles[0].type == vantor.ProfileType.RECORDING
    assert profiles["mid"].hash == "h3"


def test_data_quality_stats(gen2_sim, device) -> None:
    gen2_sim.configure(SERIAL, data_quality_stats="all good")
    assert device.get_data_quality_stats() == "all good"


def test_recording_lifecycle(gen2_sim, device) -> None:
    config = vantor.RecordingConfig()
    config.profile_name = "profile9"
    device.set_recording_config(recording_config=config)
    assert device.is_recording() is False
    name = device.start_recording()
    state = device.get_recording_state()
    assert (state.is_recording, state.recording_name, state.profile_name) == (True, name, "profile9")
    assert device.get_device_session_state().recording.recording_name == name
    with pytest.raises(RuntimeError, match=r"^\(803\) "):
        device.start_recording()
    device.stop_recording()
    with pytest.raises(RuntimeError, match=r"^\(804\) "):
        device.stop_recording()
    [info] = device.list_recordings()
    assert info.name == name and info.size > 0 and "profile9" in info.metadata
    assert device.recording_info(uuid=name) is None
    with pytest.raises(RuntimeError, match=r"^\(809\) "):
        device.recording_info("missing")


def test_named_recordings_stay_unique(device) -> None:
    config = vantor.RecordingConfig()
    config.recording_name = "walk"
    device.set_recording_config(config)
    assert [record(device, 0) for _ in range(2)] == ["walk", "walk-2"]


def test_delete_recordings(device) -> None:
    first, second = record(device, 0), record(device, 0)
    device.delete_recording(uuid=first)
    assert [r.name for r in device.list_recordings()] == [second]
    with pytest.raises(RuntimeError, match=r"^\(809\) "):
        device.delete_recording(first)
    device.delete_all_recordings()
    assert device.list_recordings() == []


def test_download_writes_recording_bytes(gen2_sim, device, tmp_path: Path) -> None:
    name = record(device)
    device.download_recording(name, output_path=str(tmp_path))
    [(_, stored)] = gen2_sim.device(SERIAL)["recordings"]
    assert (tmp_path / f"{name}.brell").read_bytes() == stored
    assert device.list_recordings()[0].size == len(stored)


def test_download_default_is_working_directory(device, tmp_path: Path, monkeypatch) -> None:
    monkeypatch.chdir(tmp_path)
    name = record(device)
    device.download_recording(name)
    device.download_thumbnail(name)
    device.download_all_thumbnails(name)
    assert calls_of("download_all_thumbnails")[-1][2] == [name, ""]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        [f"{name}.brell", f"{name}.jpg"] + [f"{name}_{i}.jpg" for i in range(3)])


def test_download_all_recordings(device, tmp_path: Path) -> None:
    names = [record(device, 0) for _ in range(3)]
    device.download_all_recordings(output_path=str(tmp_path / "new" / "folder"))
    assert sorted(p.name for p in (tmp_path / "new" / "folder").iterdir()) == sorted(f"{n}.brell" for n in names)
    assert calls_of("download_all_recordings")[-1][2] == [str(tmp_path / "new" / "folder")]


@pytest.mark.parametrize("method, leading", [
    ("download_recording", ["r"]),
    ("download_all_recordings", []),
    ("download_thumbnail", ["r"]),
    ("download_all_thumbnails", ["r"]),
])
def test_download_paths_holding_nul_are_refused(device, tmp_path: Path, method: str, leading: list[str]) -> None:
    config = vantor.RecordingConfig()
    config.recording_name = "r"
    device.set_recording_config(config)
    record(device, 0)
    made = len(calls_of(method))
    with pytest.raises(ValueError, match="NUL"):
        getattr(device, method)(*leading, str(tmp_path / "a\x00b"))
    assert len(calls_of(method)) == made
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name, expected", [
    ("../../escape", "_.._escape"),
    ("/etc/passwd", "_etc_passwd"),
    ("..", "recording"),
    ("a/b\\c d", "a_b_c_d"),
    ("...hidden", "hidden"),
])
def test_recording_names_cannot_leave_the_folder(device, tmp_path: Path, name: str, expected: str) -> None:
    config = vantor.RecordingConfig()
    config.recording_name = name
    device.set_recording_config(config)
    recorded = record(device, 0)
    out = tmp_path / "out"
    device.download_recording(recorded, str(out))
    written = list(out.iterdir())
    assert [p.name for p in written] == [f"{expected}.brell"]
    assert all(p.resolve().parent == out.resolve() for p in written)
    assert sorted(os.listdir(tmp_path)) == ["out"]


@pytest.mark.parametrize("action, files, error", [
    (vantor.FileConflictAction.KEEP_BOTH, ["r.brell", "r_1.brell"], None),
    (vantor.FileConflictAction.UNDEFINED, ["r.brell", "r_1.brell"], None),
    (vantor.FileConflictAction.REPLACE, ["r.brell"], None),
    (vantor.FileConflictAction.STOP, ["r.brell"], r"^\(970\) "),
])
def test_file_conflict_action(device, tmp_path: Path, action, files: list[str], error: str | None) -> None:
    config = vantor.RecordingConfig()
    config.recording_name = "r"
    device.set_recording_config(config)
    record(device, 0)
    (tmp_path / "r.brell").write_bytes(b"old")
    device.set_file_conflict_action(action=action)
    if error:
        with pytest.raises(RuntimeError, match=error):
            device.download_recording("r", str(tmp_path))
    else:
        device.download_recording("r", str(tmp_path))
    assert sorted(p.name for p in tmp_path.iterdir()) == files
    kept_old = (tmp_path / "r.brell").read_bytes() == b"old"
    assert kept_old is (action != vantor.FileConflictAction.REPLACE)


def test_download_into_a_file_path_fails(device, tmp_path: Path) -> None:
    name = record(device, 0)
    blocker = tmp_path / "file"
    blocker.write_text("x")
    with pytest.raises(RuntimeError, match=r"^\(972\) "):
        device.download_recording(name, str(blocker))


def test_start_streaming_with_record_starts_recording(device) -> None:
    stream_to_loopback(device)
    device.start_streaming(record=True)
    assert device.is_recording() is True
    device.stop_recording()
    device.stop_streaming()


def test_removed_device_reports_connection_lost(gen2_sim, client, device) -> None:
    gen2_sim.remove_device(SERIAL)
    with pytest.raises(RuntimeError, match=r"^\(-2\) "):
        device.status()
    assert client.active_connections() == []


@pytest.mark.parametrize("keep", [False, True])
def test_disconnect_stops_streaming_unless_kept(gen2_sim, client, device, keep: bool) -> None:
    config = vantor.HttpStreamingConfig()
    config.advanced_config.endpoint.url = "http://127.0.0.1:9"
    config.keep_streaming_on_disconnection = keep
    device.set_streaming_config(config)
    device.start_streaming()
    client.disconnect(device)
    assert gen2_sim.device(SERIAL)["streaming"] is keep
    again = client.connect(vantor.DeviceTarget(serial=SERIAL))
    assert again is not device
    assert again.is_streaming() is keep
    if keep:
        again.stop_streaming()


def test_replacing_a_device_ends_its_stream(gen2_sim, device) -> None:
    config = vantor.HttpServerConfig()
    config.address, config.port, config.use_ssl, config.threads = "127.0.0.1", 0, False, 2
    interface = vantor.StreamDataInterface(False)
    server = vantor.TesriGen2HttpServer(config, lambda: interface, None)
    try:
        streaming = vantor.HttpStreamingConfig()
        streaming.advanced_config.endpoint.url = f"http://127.0.0.1:{vandra_sim.transports.bound_port(server)}"
        streaming.batch_period_ms = 5
        device.set_streaming_config(streaming)
        device.start_streaming()
        assert wait_until(lambda: len(server.connections()) == 1)
        gen2_sim.add_device(SERIAL)  # a new device under the same serial
        assert wait_until(lambda: server.connections() == [])
    finally:
        server.stop()
        server.join()
