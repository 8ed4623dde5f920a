// The serial module: the ports of the "serial" section, the dummy far end and
// the DOS devices COM1 to COM4.
#include "bios/serial_ports.h"

#include <memory>
#include <string>

#include "bios/bios.h"
#include "bios/serial_direct.h"
#include "config/section.h"
#include "dos/dos_devices.h"
#include "frontend/console.h"
#include "machine/init_functions.h"

namespace {

// A line with nothing on the far side: transmitted bytes leave at the
// programmed rate and nothing ever arrives.
class CSerialDummy final : public CSerial {
public:
    // The four modem inputs are put low here and no method of this class changes them later, so a
    // program that waits for a carrier or for clear to send finds neither.
    CSerialDummy(uint32_t port_index, const ArgumentList& parameters)
        : CSerial(port_index, parameters)
    {
        ResetRegisters();
        SetRingIndicator(false);
        SetDataSetReady(false);
        SetCarrierDetect(false);
        SetClearToSend(false);
        m_installed = true;
    }
    ~CSerialDummy() override { CancelEvent(SERIAL_EVENT_TX_DONE); }

    // A byte sent on an idle line passes through both events: TX_START marks it as taken by the
    // transmitter, and TX_DONE, a full byte time later, moves on to the next byte in the FIFO.
    void ServiceEvent(uint32_t type) override
    {
        if (type == SERIAL_EVENT_TX_DONE) {
            SendNextFromFifo();
        } else if (type == SERIAL_EVENT_TX_START) {
            TransmitterTookByte();
            ScheduleEvent(SERIAL_EVENT_TX_DONE, ByteTime());
        }
    }
    void PollModemLines() override { }
    void SetControlLines(bool /*rts*/, bool /*dtr*/) override { }
    void SetRequestToSend(bool /*level*/) override { }
    void SetDataTerminalReady(bool /*level*/) override { }
    // With first set, the byte is taken after a tenth of a byte time and then lasts a full one;
    // otherwise only the full one counts. If ByteTime() is 1.0 ms, a first byte is done at 1.1 ms
    // and one sent from that event with first false at 2.1 ms.
    void SendByte(uint8_t /*value*/, bool first) override
    {
        if (first)
            ScheduleEvent(SERIAL_EVENT_TX_START, ByteTime() / 10);
        else
            ScheduleEvent(SERIAL_EVENT_TX_DONE, ByteTime());
    }
    void DriveBreak(bool /*on*/) override { }
    void ConfigurePort(uint16_t /*divisor*/, uint8_t /*lcr*/) override { }
};

// COMn as a DOS file: each byte waits at most a second of emulated time.
class device_COM final : public DOS_Device {
public:
    explicit device_COM(CSerial& port)
        : m_port(port)
    {
        // The port index picks the name unchecked, so it must be below SERIAL_PORT_COUNT.
        static const char* const NAMES[SERIAL_PORT_COUNT] = {"COM1", "COM2", "COM3", "COM4"};
        SetName(NAMES[port.PortIndex()]);
    }

    // A timeout is no error: the loop stops, size becomes the number of bytes received, possibly
    // 0, and the call still succeeds. The limit holds for each byte, so a long request fed slowly
    // can take far more than a second in total.
    bool Read(uint8_t* data, uint16_t& size) override
    {
        m_port.WriteRegister(4, 0x03); // DTR and RTS on
        uint16_t received = 0;
        for (; received < size; ++received) {
            uint8_t line_status = 0;
            if (!m_port.ReceiveWithTimeout(data[received], line_status, true, TIMEOUT_MS))
                break;
        }
        size = received;
        return true;
    }
    // On a timeout size becomes the count already sent, so a failure on data[3] reports 3. Both
    // ways out drop RTS again and keep DTR.
    bool Write(const uint8_t* data, uint16_t& size) override
    {
        m_port.WriteRegister(4, 0x03);
        for (uint16_t sent = 0; sent < size; ++sent) {
            if (!m_port.TransmitWithTimeout(data[sent], true, true, TIMEOUT_MS)) {
                size = sent;
                m_port.WriteRegister(4, 0x01);
                return false;
            }
        }
        m_port.WriteRegister(4, 0x01); // DTR on, RTS off
        return true;
    }
    bool Seek(uint32_t& position, uint32_t /*origin*/) override
    {
        position = 0;
        return true;
    }
    bool Close() override { return false; }
    uint16_t DeviceInfoWord() override { return 0x80A0; }
    bool IoctlRead(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }
    bool IoctlWrite(LinearAddress /*buffer*/, uint16_t /*size*/, uint16_t& /*result*/) override
    {
        return false;
    }

private:
    static constexpr uint64_t TIMEOUT_MS = 1000;
    CSerial& m_port;
};

class SERIALPORTS final : public Module_base {
public:
    // Slot i of serial_port_table and bases[i] are filled together: "serial1" goes to slot 0. A
    // port that is disabled, unknown or not installed leaves a null pointer and a base of 0.
    explicit SERIALPORTS(Section* section)
        : Module_base(section)
    {
        auto* properties = static_cast<Section_prop*>(section);
        uint16_t bases[SERIAL_PORT_COUNT] = {};
        for (uint32_t i = 0; i < SERIAL_PORT_COUNT; ++i) {
            const std::string name = "serial" + std::to_string(i + 1);
            Section_prop* parts = properties->ReadMultiValueRemainder(name)->SubSection();
            const std::string type = parts->ReadString("type");
            const ArgumentList parameters
                = ArgumentList::FromCommandTail("serial", parts->ReadString("parameters"));
            CSerial* port = nullptr;
            if (type == "dummy") {
                port = new CSerialDummy(i, parameters);
            } else if (type == "directserial") {
                // The result is used without a null check, so the function must return an object
                // even when the port could not be opened; such an object is deleted here and never
                // reaches the table.
                port = SERIAL_CreateDirect(i, parameters);
                if (!port->IsInstalled()) {
                    delete port;
                    port = nullptr;
                }
            } else if (type != "disabled") {
                CONSOLE_PrintLine("Invalid type for serial%u", i + 1);
            }
            serial_port_table[i] = port;
            if (port)
                bases[i] = SERIAL_BASE_PORTS[i];
        }
        BIOS_PublishComPorts(bases);
    }
    ~SERIALPORTS() override { SERIAL_DeletePorts(); }
};

std::unique_ptr<SERIALPORTS> serial_module;

} // namespace

// The caller receives a raw new object. It keeps a reference to the port, so it must not be used
// once that port is deleted.
DOS_Device* SERIAL_CreateComDevice(CSerial& port)
{
    return new device_COM(port);
}

// Clearing each entry lets this run twice in a row, as it does when SERIAL_Teardown follows the
// module's destructor.
void SERIAL_DeletePorts()
{
    for (CSerial*& port : serial_port_table) {
        delete port;
        port = nullptr;
    }
}

void SERIAL_Startup(Section* section)
{
    // The old module must go first. Assigning over it would build the new ports and only then run
    // the old destructor, which deletes whatever serial_port_table holds by that time.
    serial_module.reset();
    serial_module = std::make_unique<SERIALPORTS>(section);
    section->RegisterShutdown(SERIAL_Teardown, true);
}

void SERIAL_Teardown(Section* /*section*/)
{
    serial_module.reset();
    SERIAL_DeletePorts();
}
