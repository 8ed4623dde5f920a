/*
 * Copies the EXEC parameter block between guest memory and the host copy in `data`. StoreToGuest
 * writes all six layout fields, so `data` must be loaded or filled first.
 */
#include "dos/exec_block.h"

void GuestExecBlock::LoadFromGuest()
{
    data.environment = Get(GUEST_FIELD(ExecBlockLayout, environment));
    data.command_tail = Get(GUEST_FIELD(ExecBlockLayout, command_tail));
    data.fcb1 = Get(GUEST_FIELD(ExecBlockLayout, fcb1));
    data.fcb2 = Get(GUEST_FIELD(ExecBlockLayout, fcb2));
    data.initial_stack = Get(GUEST_FIELD(ExecBlockLayout, initial_stack));
    data.initial_entry = Get(GUEST_FIELD(ExecBlockLayout, initial_entry));
    // Overlay mode reads the same bytes differently: a command_tail of 12345678h gives the
    // relocation factor 5678h. These two fields are not stored back.
    data.overlay_load_segment = data.environment;
    data.overlay_relocation = uint16_t(data.command_tail);
}

void GuestExecBlock::StoreToGuest() const
{
    Set(GUEST_FIELD(ExecBlockLayout, environment), data.environment);
    Set(GUEST_FIELD(ExecBlockLayout, command_tail), data.command_tail);
    Set(GUEST_FIELD(ExecBlockLayout, fcb1), data.fcb1);
    Set(GUEST_FIELD(ExecBlockLayout, fcb2), data.fcb2);
    Set(GUEST_FIELD(ExecBlockLayout, initial_stack), data.initial_stack);
    Set(GUEST_FIELD(ExecBlockLayout, initial_entry), data.initial_entry);
}
