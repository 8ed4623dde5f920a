// machine/init_functions.h -- every init and start function that the machine's
// section declarations register, in the order the machine is built.
#pragma once

class ConfigRegistry;
class Section;

// "quarvo" (MACHINE_Startup is in machine/machine_startup.h)
void IO_Startup(Section* section);
void PAGING_Startup(Section* section);
void MEMORY_Startup(Section* section);
void CAPTURE_Startup(Section* section);
void CALLBACK_Startup(Section* section);
void PIC_Startup(Section* section);
void PROGRAMS_Startup(Section* section);
void TIMER_Startup(Section* section);
void CMOS_Startup(Section* section);

// "render"
void RENDER_Startup(Section* section);

// "cpu"
void CPU_Startup(Section* section);
void FPU_Startup(Section* section);
void DMA_Startup(Section* section);
void VGA_Startup(Section* section);
void KBC_Startup(Section* section);

// "mixer"
void MIXER_Startup(Section* section);

// "midi"
void MIDI_Startup(Section* section);
void MPU401_Startup(Section* section);

// "sblaster"
void SBLASTER_Startup(Section* section);

// "gus"
void GUS_Startup(Section* section);

// "speaker"
void PCSPEAKER_Startup(Section* section);
void TANDYSOUND_Startup(Section* section);
void DISNEY_Startup(Section* section);

// "joystick"
void BIOS_Startup(Section* section);
void INT10_Startup(Section* section);
void MOUSE_Startup(Section* section);
void GAMEPORT_Startup(Section* section);

// "serial"
void SERIAL_Startup(Section* section);

// "dos"
void DOS_Startup(Section* section);
void XMS_Startup(Section* section);
void EMS_Startup(Section* section);
void KEYBLAYOUT_Startup(Section* section);
void MSCDEX_Startup(Section* section);
void DISKSWAP_Startup(Section* section);
void CDIMAGE_Startup(Section* section);

// "autoexec"
void AUTOEXEC_Startup(Section* section);

// The start function: runs the first shell; returns when the machine has ended.
void SHELL_Startup(ConfigRegistry* registry);
