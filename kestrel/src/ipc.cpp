// TODO framework
