set pagination off
break g_signal_connect_data
commands
silent
printf "SIGNAL %s on %s flags %d\n", (char*)$rsi, (char*)g_type_name_from_instance($rdi), (int)$r9
bt 8
continue
end
continue
