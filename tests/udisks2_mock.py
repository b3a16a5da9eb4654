'''A stand-in for udisks2 on a private system bus (python3-dbusmock template).

It knows one block device, parameters['device'], under the object path
udisks2 gives it, resolves that path (Manager.ResolveDevice), and answers
Block.OpenDevice as parameters['answer'] says:
  'grant'   opens the device with the mode asked for and hands back the descriptor
            (as udisks2 does once polkit authorised it);
  'refuse'  the error udisks2 sends when the user dismisses the authorisation;
  'other'   hands back a descriptor of parameters['other'], another file.
'''

import dbus

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2'
SYSTEM_BUS = True

MANAGER_OBJ = '/org/freedesktop/UDisks2/Manager'
MANAGER_IFACE = 'org.freedesktop.UDisks2.Manager'
BLOCK_IFACE = 'org.freedesktop.UDisks2.Block'


def load(mock, parameters):
    device = str(parameters['device'])
    block_obj = '/org/freedesktop/UDisks2/block_devices/' + device.rsplit('/', 1)[-1]
    answer = str(parameters.get('answer', 'grant'))
    other = str(parameters.get('other', '/dev/null'))

    mock.AddObject(MANAGER_OBJ, MANAGER_IFACE, {'Version': '2.9.4'}, [
        ('ResolveDevice', 'a{sv}a{sv}', 'ao',
         f'ret = [dbus.ObjectPath({block_obj!r})] if args[0].get("path") == {device!r} else []'),
    ])

    if answer == 'refuse':
        open_device = ('raise dbus.exceptions.DBusException("Not authorized to perform operation", '
                       'name="org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")')
    else:
        target = device if answer == 'grant' else other
        open_device = ('import os\n'
                       'flags = {"r": os.O_RDONLY, "w": os.O_WRONLY, "rw": os.O_RDWR}[args[0]]\n'
                       f'fd = os.open({target!r}, flags | os.O_CLOEXEC)\n'
                       'ret = dbus.types.UnixFd(fd)\n'
                       'os.close(fd)')
    mock.AddObject(block_obj, BLOCK_IFACE, {'Device': dbus.ByteArray(device.encode() + b'\0')}, [
        ('OpenDevice', 'sa{sv}', 'h', open_device),
    ])
